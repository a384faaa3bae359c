// What describes the vehicle, decoded from literal adapter text: bitmaps,
// vehicle information, lamp and monitors, freeze frame; and the request
// sequences that read them over a scripted link.
#include <gtest/gtest.h>

#include "fakes/fake_link.hpp"
#include "link/obd_info.hpp"
#include "link/vehicle_reads.hpp"

using namespace obdcore;
using obdcore::testing::FakeLink;

namespace {

using Lines = std::vector<std::string>;

const FrameFormat CAN_OFF{true, false, 11};
const FrameFormat CAN11_ON{true, true, 11};
const FrameFormat LEGACY_OFF{false, false, 0};
const FrameFormat LEGACY_ON{false, true, 0};

Response R(const Lines& lines, const FrameFormat& format) { return read_response(lines, format); }

}  // namespace

TEST(PidBitmap, Decode) {
    struct Case {
        const char* what;
        Lines lines;
        int service, base;
        std::optional<PidSet> pids;
        bool more;
    } cases[] = {
        // BE 1F A8 13: 01 03-07 0C-10 11 13 15 1C 1F 20
        {"one ECU", {"41 00 BE 1F A8 13"}, 1, 0x00,
         PidSet{0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x13, 0x15, 0x1C, 0x1F, 0x20},
         true},
        {"no blanks, searching first", {"SEARCHING...", "4100BE1FA812"}, 1, 0x00,
         PidSet{0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x13, 0x15, 0x1C, 0x1F},
         false},
        {"two ECUs joined", {"41 00 80 00 00 01", "41 00 00 10 00 00"}, 1, 0x00, PidSet{0x01, 0x0C, 0x20}, true},
        {"a higher bitmap", {"41 40 40 00 00 00"}, 1, 0x40, PidSet{0x42}, false},
        {"the last bitmap never asks for more", {"41 E0 00 00 00 01"}, 1, 0xE0, PidSet{}, false},
        {"freeze frame bitmap after the frame number", {"42 00 00 68 10 00 00"}, 2, 0x00,
         PidSet{0x02, 0x03, 0x05, 0x0C}, false},
        {"another frame's bitmap is not frame 0's", {"42 00 01 68 10 00 00"}, 2, 0x00, std::nullopt, false},
        {"no data", {"NO DATA"}, 1, 0x00, std::nullopt, false},
        {"the answer to another PID", {"41 20 80 00 00 00"}, 1, 0x00, std::nullopt, false},
        {"cut short", {"41 00 BE 1F"}, 1, 0x00, std::nullopt, false},
        {"an adapter error", {"CAN ERROR"}, 1, 0x00, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto got = decode_pid_bitmap(R(c.lines, CAN_OFF), c.service, c.base);
        ASSERT_EQ(got.has_value(), c.pids.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->pids, *c.pids) << c.what;
        EXPECT_EQ(got->more, c.more) << c.what;
    }
    EXPECT_EQ(pid_list_text({0x01, 0x0C, 0x51}), "01 0C 51");
}

// The chain follows the last bit of each bitmap and stops where it is
// clear or where an answer is missing.
TEST(PidBitmap, ChainFollowsTheLastBit) {
    struct Case {
        const char* what;
        std::map<std::string, Lines> replies;
        Lines asked;
        std::optional<PidSet> pids;
    } cases[] = {
        {"three bitmaps",
         {{"0100", {"41 00 98 18 80 01"}}, {"0120", {"41 20 80 00 00 01"}}, {"0140", {"41 40 00 00 80 00"}}},
         {"0100", "0120", "0140"},
         PidSet{0x01, 0x04, 0x05, 0x0C, 0x0D, 0x11, 0x20, 0x21, 0x40, 0x51}},
        {"a clear last bit ends the chain", {{"0100", {"41 00 98 18 80 00"}}, {"0120", {"41 20 80 00 00 00"}}},
         {"0100"}, PidSet{0x01, 0x04, 0x05, 0x0C, 0x0D, 0x11}},
        {"a missing answer ends it with what was read", {{"0100", {"41 00 80 00 00 01"}}}, {"0100", "0120"},
         PidSet{0x01, 0x20}},
        {"no first answer: unknown", {}, {"0100"}, std::nullopt},
        {"every bitmap marks the next: eight requests, no more",
         {{"0100", {"41 00 00 00 00 01"}}, {"0120", {"41 20 00 00 00 01"}}, {"0140", {"41 40 00 00 00 01"}},
          {"0160", {"41 60 00 00 00 01"}}, {"0180", {"41 80 00 00 00 01"}}, {"01A0", {"41 A0 00 00 00 01"}},
          {"01C0", {"41 C0 00 00 00 01"}}, {"01E0", {"41 E0 00 00 00 01"}}},
         {"0100", "0120", "0140", "0160", "0180", "01A0", "01C0", "01E0"},
         PidSet{0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0}},
        {"two ECUs answering",
         {{"0100", {"41 00 BE 3E B8 11", "41 00 80 00 00 00"}}, {"0120", {"NO DATA"}}},
         {"0100", "0120"},
         PidSet{0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x11, 0x13, 0x14, 0x15, 0x1C, 0x20}},
    };
    for (const auto& c : cases) {
        FakeLink link;
        link.replies = c.replies;
        EXPECT_EQ(read_supported_pids(link), c.pids) << c.what;
        EXPECT_EQ(link.queries, c.asked) << c.what;
    }
}

TEST(VehicleInfo, Vin) {
    const std::string vin = "1FTSW21P37EA00148";
    struct Case {
        const char* what;
        FrameFormat format;
        Lines lines;
        std::optional<std::string> text;
    } cases[] = {
        {"CAN, byte count and three frames", CAN_OFF,
         {"014", "0: 49 02 01 31 46 54", "1: 53 57 32 31 50 33 37", "2: 45 41 30 30 31 34 38"}, vin},
        {"CAN, no byte count, padding after the end", CAN_OFF,
         {"0:490201314654", "1:53573231503337", "2:45413030313438", "3:00000000000000"}, vin},
        {"CAN, a padding byte before the VIN", CAN_OFF,
         {"015", "0: 49 02 01 00 31 46", "1: 54 53 57 32 31 50 33", "2: 37 45 41 30 30 31 34", "3: 38 00 00 00 00 00 00"},
         vin},
        {"CAN, headers on", CAN11_ON,
         {"7E8 10 14 49 02 01 31 46 54", "7E8 21 53 57 32 31 50 33 37", "7E8 22 45 41 30 30 31 34 38"}, vin},
        {"older protocol, five messages, three padding bytes", LEGACY_OFF,
         {"49 02 01 00 00 00 31", "49 02 02 46 54 53 57", "49 02 03 32 31 50 33", "49 02 04 37 45 41 30",
          "49 02 05 30 31 34 38"},
         vin},
        {"older protocol, messages out of order, headers on", LEGACY_ON,
         {"48 6B 10 49 02 02 46 54 53 57 AA", "48 6B 10 49 02 01 00 00 00 31 AA", "48 6B 10 49 02 03 32 31 50 33 AA",
          "48 6B 10 49 02 05 30 31 34 38 AA", "48 6B 10 49 02 04 37 45 41 30 AA"},
         vin},
        {"bytes outside ASCII shown as received", CAN_OFF, {"49 02 01 41 1B 5C 42"}, "A\\x1B\\x5CB"},
        {"no data", CAN_OFF, {"NO DATA"}, std::nullopt},
        {"only padding", CAN_OFF, {"49 02 01 00 00 00"}, std::nullopt},
        {"CAN, a frame missing: no VIN rather than a wrong one", CAN_OFF,
         {"014", "0: 49 02 01 31 46 54", "2: 45 41 30 30 31 34 38"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_vin(R(c.lines, c.format)), c.text) << c.what;

    for (const char* good : {"1FTSW21P37EA00148", "WVWZZZ1JZXW000001"}) EXPECT_TRUE(is_valid_vin(good)) << good;
    for (const char* bad : {"1FTSW21P37EA0014", "1FTSW21P37EA001488", "1FTSW21P37EA0O148", "1FTSW21P37EA0I148",
                            "1FTSW21P37EA0Q148", "1ftsw21p37ea00148", "1FTSW21P37EA0-148", ""})
        EXPECT_FALSE(is_valid_vin(bad)) << bad;
}

TEST(VehicleInfo, CalibrationIdsCvnsAndEcuNames) {
    // Two calibration IDs in one CAN answer, the second shorter than 16.
    const Lines calids{"023", "0: 49 04 02 4A 4D 42", "1: 2A 33 36 37 36 31 00", "2: 00 00 00 00 00 00 43",
                       "3: 41 4C 32 00 00 00 00", "4: 00 00 00 00 00 00 00", "5: 00 00 00 00 00 00 00"};
    EXPECT_EQ(decode_calibration_ids(R(calids, CAN_OFF)), (std::vector<std::string>{"JMB*36761", "CAL2"}));
    // On the older protocols four messages of four bytes make one ID.
    const Lines legacy_calid{"49 04 01 4A 4D 42 2A", "49 04 02 33 36 37 36", "49 04 03 31 00 00 00",
                             "49 04 04 00 00 00 00"};
    EXPECT_EQ(decode_calibration_ids(R(legacy_calid, LEGACY_OFF)), (std::vector<std::string>{"JMB*36761"}));

    EXPECT_EQ(decode_cvns(R({"00B", "0: 49 06 02 17 91 BC", "1: 82 16 E0 62 BE 00 00"}, CAN_OFF)),
              (std::vector<std::string>{"1791BC82", "16E062BE"}));
    EXPECT_EQ(decode_cvns(R({"49 06 01 17 91 BC 82", "49 06 02 16 E0 62 BE"}, LEGACY_OFF)),
              (std::vector<std::string>{"1791BC82", "16E062BE"}));
    EXPECT_TRUE(decode_cvns(R({"49 06 01 17 91"}, CAN_OFF)).empty());  // cut short

    // Two ECUs, headers on: each name's padding left out.
    const Lines names{"7E8 10 17 49 0A 01 45 43 4D", "7E9 10 17 49 0A 01 54 43 4D",
                      "7E8 21 00 2D 45 6E 67 69 6E", "7E9 21 00 2D 54 72 61 6E 73",
                      "7E8 22 65 43 6F 6E 74 72 6F", "7E9 22 6D 69 73 73 69 6F 6E",
                      "7E8 23 6C 00 00 00 00 00 00", "7E9 23 43 74 6C 00 00 00 00"};
    EXPECT_EQ(decode_ecu_names(R(names, CAN11_ON)),
              (std::vector<std::string>{"ECM-EngineControl", "TCM-TransmissionCtl"}));
    for (const Lines& none : {Lines{"NO DATA"}, Lines{"7F 09 12"}, Lines{}}) {
        EXPECT_TRUE(decode_calibration_ids(R(none, CAN_OFF)).empty());
        EXPECT_TRUE(decode_ecu_names(R(none, CAN_OFF)).empty());
    }
}

namespace {

std::vector<std::pair<std::string, MonitorStatus>> monitors(const Readiness& r) {
    std::vector<std::pair<std::string, MonitorStatus>> out;
    for (const auto& m : r.monitors) out.emplace_back(m.name, m.status);
    return out;
}

constexpr auto C = MonitorStatus::complete;
constexpr auto I = MonitorStatus::incomplete;
constexpr auto N = MonitorStatus::not_supported;

}  // namespace

// Bit B3 picks the monitor set; bytes C and D are read against it.
TEST(Readiness, BitsOfBothEngineKinds) {
    // Spark: lamp off, 0 codes; misfire and fuel complete, components not
    // supported; catalyst, evaporative, oxygen sensor and heater, EGR
    // supported, of which evaporative and EGR incomplete.
    Readiness spark = readiness_from_bytes(0x00, 0x03, 0xE5, 0x84);
    EXPECT_FALSE(spark.mil_on);
    EXPECT_EQ(spark.stored_codes, 0);
    EXPECT_FALSE(spark.compression);
    EXPECT_EQ(monitors(spark), (std::vector<std::pair<std::string, MonitorStatus>>{
                                   {"Misfire", C}, {"Fuel system", C}, {"Components", N},
                                   {"Catalyst", C}, {"Heated catalyst", N}, {"Evaporative system", I},
                                   {"Secondary air system", N}, {"A/C refrigerant", N}, {"Oxygen sensor", C},
                                   {"Oxygen sensor heater", C}, {"EGR / VVT system", I}}));

    // Compression: lamp on, 3 codes; components incomplete; NMHC, NOx/SCR,
    // boost, exhaust gas sensor, PM filter and EGR supported, PM filter and
    // NOx incomplete; the reserved bits 2 and 4 are left out even when set.
    Readiness diesel = readiness_from_bytes(0x83, 0x4F, 0xFF, 0x42);
    EXPECT_TRUE(diesel.mil_on);
    EXPECT_EQ(diesel.stored_codes, 3);
    EXPECT_TRUE(diesel.compression);
    EXPECT_EQ(monitors(diesel), (std::vector<std::pair<std::string, MonitorStatus>>{
                                    {"Misfire", C}, {"Fuel system", C}, {"Components", I},
                                    {"NMHC catalyst", C}, {"NOx / SCR aftertreatment", I}, {"Boost pressure", C},
                                    {"Exhaust gas sensor", C}, {"PM filter", I}, {"EGR / VVT system", C}}));
    EXPECT_STREQ(monitor_status_text(N), "not supported");

    // Over the adapter: two ECUs joined; a monitor incomplete in one of them
    // is incomplete, the lamp on in either is on, the codes add up.
    auto joined = decode_readiness(R({"41 01 00 07 65 00", "41 01 81 01 01 01"}, CAN_OFF));
    ASSERT_TRUE(joined);
    EXPECT_TRUE(joined->mil_on);
    EXPECT_EQ(joined->stored_codes, 1);
    EXPECT_EQ(joined->monitors[0].status, C);  // misfire
    EXPECT_EQ(joined->monitors[2].status, C);  // components: the second ECU does not have it
    EXPECT_EQ(joined->monitors[3].status, I);  // catalyst: incomplete in the second
    EXPECT_FALSE(decode_readiness(R({"NO DATA"}, CAN_OFF)));
    EXPECT_FALSE(decode_readiness(R({"41 01 00 07"}, CAN_OFF)));
}

TEST(FreezeFrame, Decode) {
    EXPECT_EQ(decode_freeze_frame_dtc(R({"42 02 00 01 48"}, CAN_OFF)), "P0148");
    EXPECT_EQ(decode_freeze_frame_dtc(R({"42 02 00 C1 00"}, CAN_OFF)), "U0100");
    EXPECT_EQ(decode_freeze_frame_dtc(R({"42 02 00 00 00"}, CAN_OFF)), "");  // none stored
    EXPECT_EQ(decode_freeze_frame_dtc(R({"NO DATA"}, CAN_OFF)), std::nullopt);
    EXPECT_EQ(decode_freeze_frame_dtc(R({"42 02 01 01 48"}, CAN_OFF)), std::nullopt);  // frame 1

    EXPECT_EQ(decode_freeze_frame_value(R({"42 0C 00 1A F8"}, CAN_OFF), 0x0C), (Bytes{0x1A, 0xF8}));
    EXPECT_EQ(decode_freeze_frame_value(R({"48 6B 10 42 05 00 7B 2F"}, LEGACY_ON), 0x05), (Bytes{0x7B}));
    EXPECT_EQ(decode_freeze_frame_value(R({"41 0C 1A F8"}, CAN_OFF), 0x0C), std::nullopt);  // live, not frozen
    EXPECT_EQ(decode_freeze_frame_value(R({"42 0D 00 32"}, CAN_OFF), 0x0C), std::nullopt);
    EXPECT_EQ(decode_freeze_frame_value(R({"42 0C 00"}, CAN_OFF), 0x0C), std::nullopt);
}

// The frame's own bitmap narrows what is asked; without a stored frame
// nothing but its code is asked.
TEST(FreezeFrame, ReadAsksForTheFrameItsBitmapListsOnly) {
    FakeLink link;
    link.replies = {{"020200", {"42 02 00 01 48"}},
                    {"020000", {"42 00 00 48 10 00 00"}},  // 02, 05, 0C
                    {"020500", {"42 05 00 50"}},
                    {"020C00", {"42 0C 00 02 D0"}},
                    {"020D00", {"42 0D 00 00"}}};
    FreezeFrameRead r = read_freeze_frame(link, {0x01, 0x05, 0x0C, 0x0D, 0x20});
    EXPECT_EQ(r.dtc, "P0148");
    EXPECT_EQ(r.values, (std::vector<std::pair<int, Bytes>>{{0x05, {0x50}}, {0x0C, {0x02, 0xD0}}}));
    EXPECT_EQ(link.queries, (Lines{"020200", "020000", "020500", "020C00"}));

    // No frame bitmap: every wanted PID is asked, the unanswered left out.
    link.replies.erase("020000");
    link.queries.clear();
    r = read_freeze_frame(link, {0x05, 0x0D, 0x11});
    EXPECT_EQ(r.values, (std::vector<std::pair<int, Bytes>>{{0x05, {0x50}}, {0x0D, {0x00}}}));
    EXPECT_EQ(link.queries, (Lines{"020200", "020000", "020500", "020D00", "021100"}));

    // The caller's guess for a frame without a bitmap (the live data's
    // supported PIDs) narrows it; a frame's own bitmap overrides the guess.
    link.queries.clear();
    r = read_freeze_frame(link, {0x05, 0x0D, 0x11}, PidSet{0x05});
    EXPECT_EQ(link.queries, (Lines{"020200", "020000", "020500"}));
    link.replies["020000"] = {"42 00 00 00 08 00 00"};  // 0D only
    link.queries.clear();
    r = read_freeze_frame(link, {0x05, 0x0D}, PidSet{0x05});
    EXPECT_EQ(r.values, (std::vector<std::pair<int, Bytes>>{{0x0D, {0x00}}}));
    EXPECT_EQ(link.queries, (Lines{"020200", "020000", "020D00"}));

    for (const Lines& none : {Lines{"42 02 00 00 00"}, Lines{"NO DATA"}}) {
        link.replies["020200"] = none;
        link.queries.clear();
        r = read_freeze_frame(link, {0x05, 0x0C});
        EXPECT_TRUE(r.values.empty());
        EXPECT_EQ(link.queries, Lines{"020200"});
        EXPECT_EQ(r.dtc, none[0] == "NO DATA" ? std::nullopt : std::optional<std::string>(""));
    }
}

TEST(VehicleInfo, ProtocolDescription) {
    const std::pair<const char*, const char*> cases[] = {
        {"A6", "A6 - ISO 15765-4 CAN (11 bit ID, 500 kbaud), found automatically"},
        {"7", "7 - ISO 15765-4 CAN (29 bit ID, 500 kbaud)"},
        {"A3", "A3 - ISO 9141-2 (5 baud init), found automatically"},
        {"A", "A - SAE J1939 CAN (29 bit ID, 250 kbaud)"},
        {"?", "unknown"},
        {"", "unknown"},
        {"STN1170", "STN1170"},
    };
    for (const auto& [number, text] : cases) EXPECT_EQ(protocol_description(number), text) << number;
}
