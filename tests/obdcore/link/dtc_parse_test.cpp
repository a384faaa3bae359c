// Trouble-code answers to codes and modules, from literal adapter lines.
#include <gtest/gtest.h>

#include "link/dtc_parse.hpp"
#include "link/ecu_messages.hpp"

using namespace obdcore;

namespace {

using Lines = std::vector<std::string>;
using Codes = std::vector<TroubleCode>;
using Kind = DtcAnswer::Kind;

TEST(DecodeDtc, LetterDigitAndHex) {
    EXPECT_EQ(decode_dtc(0x01, 0x48), "P0148");
    EXPECT_EQ(decode_dtc(0xC1, 0x00), "U0100");
    EXPECT_EQ(decode_dtc(0x41, 0x23), "C0123");
    EXPECT_EQ(decode_dtc(0x9A, 0xBC), "B1ABC");
    EXPECT_EQ(decode_dtc(0xFF, 0xFF), "U3FFF");
    EXPECT_EQ(decode_dtc(0x00, 0x05), "P0005");
}

const FrameFormat CAN_OFF{true, false, 11};
const FrameFormat CAN11_ON{true, true, 11};
const FrameFormat CAN29_ON{true, true, 29};
const FrameFormat LEGACY_OFF{false, false, 0};
const FrameFormat LEGACY_ON{false, true, 0};

TEST(ParseDtcAnswer, Table) {
    struct Case {
        const char* what;
        FrameFormat format;
        Lines lines;
        int svc;
        Kind kind;
        Codes codes;
    } cases[] = {
        // Several ECUs, each answer decoded on its own: no phantom codes.
        {"two ECUs without codes", CAN_OFF, {"4300", "4300"}, 0x43, Kind::codes, {}},
        {"two ECUs without codes, pending and permanent", CAN_OFF, {"4700", "47 00"}, 0x47, Kind::codes, {}},
        {"two ECUs without codes, headers on", CAN11_ON, {"7E8 02 4A 00", "7E9 02 4A 00"}, 0x4A, Kind::codes, {}},
        {"two ECUs with codes", CAN_OFF, {"43010148", "4300", "43020700C100"}, 0x43, Kind::codes,
         {{"P0148", ""}, {"P0700", ""}, {"U0100", ""}}},
        {"two ECUs with codes, headers on", CAN11_ON, {"7E8 04 43 01 01 48", "7E9 06 43 02 07 00 C1 00"}, 0x43,
         Kind::codes, {{"P0148", "engine"}, {"P0700", "transmission"}, {"U0100", "transmission"}}},
        {"the same code from two modules stays twice", CAN11_ON, {"7E8 04 43 01 C1 00", "7E9 04 43 01 C1 00"}, 0x43,
         Kind::codes, {{"U0100", "engine"}, {"U0100", "transmission"}}},
        {"a repeat from the same module once", CAN_OFF, {"43020148 0148"}, 0x43, Kind::codes, {{"P0148", ""}}},
        {"multi-frame interleaved with a single frame, headers off", CAN_OFF,
         {"00A", "0:430401480235", "43010700", "1:0087C100000000"}, 0x43, Kind::codes,
         {{"P0148", ""}, {"P0235", ""}, {"P0087", ""}, {"U0100", ""}, {"P0700", ""}}},
        {"multi-frame interleaved with a single frame, headers on", CAN11_ON,
         {"7E8 10 0A 43 04 01 48 02 35", "7E9 04 43 01 07 00", "7E8 21 00 87 C1 00 00 00 00"}, 0x43, Kind::codes,
         {{"P0148", "engine"}, {"P0235", "engine"}, {"P0087", "engine"}, {"U0100", "engine"}, {"P0700", "transmission"}}},
        {"29-bit CAN names the module by its source address", CAN29_ON,
         {"18 DA F1 10 04 43 01 01 48", "18 DA F1 18 04 43 01 07 00", "18 DA F1 1A 04 43 01 C1 00"}, 0x43, Kind::codes,
         {{"P0148", "engine"}, {"P0700", "transmission"}, {"U0100", "18DAF11A"}}},
        {"another module's address on 11-bit", CAN11_ON, {"7EA 04 47 01 01 33"}, 0x47, Kind::codes, {{"P0133", "7EA"}}},
        {"legacy, two ECUs, headers off", LEGACY_OFF, {"43 01 33 01 48 00 00", "43 00 00 00 00 00 00"}, 0x43,
         Kind::codes, {{"P0133", ""}, {"P0148", ""}}},
        {"legacy, two ECUs, headers on", LEGACY_ON,
         {"48 6B 10 43 01 33 01 48 00 00 C5", "48 6B 18 43 07 00 00 00 00 00 7A", "48 6B 10 43 01 30 00 00 00 00 11"},
         0x43, Kind::codes, {{"P0133", "10"}, {"P0148", "10"}, {"P0700", "18"}, {"P0130", "10"}}},
        {"legacy, two ECUs without codes", LEGACY_ON, {"48 6B 10 43 00 00 00 00 00 00 C5", "48 6B 18 43 00 00 00 00 00 00 7A"},
         0x43, Kind::codes, {}},
        {"a late answer to another request is ignored", CAN_OFF, {"410C1AF8", "4300"}, 0x43, Kind::codes, {}},
        {"one refusal beside an answer", CAN11_ON, {"7E8 03 7F 0A 11", "7E9 02 4A 00"}, 0x4A, Kind::codes, {}},

        // Nothing to decode: "no codes" can never come from these.
        {"nothing at all", CAN_OFF, {}, 0x43, Kind::silent, {}},
        {"NO DATA", CAN_OFF, {"SEARCHING...", "NO DATA"}, 0x43, Kind::no_data, {}},
        {"negative answer", CAN_OFF, {"7F0322"}, 0x43, Kind::refused, {}},
        {"negative answer: service not supported", CAN_OFF, {"7F0311"}, 0x43, Kind::not_supported, {}},
        {"another service's negative answer", CAN_OFF, {"7F0111"}, 0x43, Kind::unreadable, {}},
        {"text only", CAN_OFF, {"OK"}, 0x43, Kind::unreadable, {}},
        {"an adapter error", CAN_OFF, {"CAN ERROR"}, 0x43, Kind::unreadable, {}},
        {"codes cut by a full buffer", CAN_OFF, {"43010148", "BUFFER FULL"}, 0x43, Kind::unreadable, {}},
        {"fewer codes than counted", CAN_OFF, {"43030148"}, 0x43, Kind::unreadable, {}},
        {"a block missing a frame", CAN_OFF, {"014", "0:430801480235", "2:0087C100000000"}, 0x43, Kind::unreadable, {}},
        {"an answer and another module's incomplete block", CAN11_ON,
         {"7E8 02 43 00", "7E9 10 0A 43 04 01 48 02 35"}, 0x43, Kind::unreadable, {}},
        {"the service byte last", CAN_OFF, {"0143"}, 0x43, Kind::unreadable, {}},
    };
    for (const auto& c : cases) {
        DtcAnswer a = parse_dtc_answer(read_response(c.lines, c.format), c.svc);
        EXPECT_EQ(a.kind, c.kind) << c.what;
        EXPECT_EQ(a.codes, c.codes) << c.what;
    }
    EXPECT_EQ(parse_dtc_answer(read_response(Lines{"7F0311"}, CAN_OFF), 0x43).detail, "7F 03 11");
    EXPECT_EQ(parse_dtc_answer(read_response(Lines{"SEARCHING...", "CAN ERROR"}, CAN_OFF), 0x43).detail,
              "SEARCHING...\nCAN ERROR");
}

}  // namespace
