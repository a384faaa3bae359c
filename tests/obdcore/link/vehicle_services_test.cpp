// The reads that describe the vehicle, through the ELM327 link against a
// scripted car of two modules behind a fake adapter on a pseudo-terminal,
// on 11-bit CAN, 29-bit CAN and an older protocol (headers on, as every
// vehicle read has them): a car without permanent codes, readiness with a
// transmission answering before a diesel engine, this drive cycle, vehicle
// information and in-use counters per module, and monitor tests.
#include <gtest/gtest.h>

#include <memory>

#include "fakes/fake_vehicle.hpp"
#include "link/dtc_parse.hpp"
#include "link/elm_link.hpp"
#include "link/monitor_reads.hpp"
#include "link/vehicle_reads.hpp"

using namespace obdcore;
using namespace obdcore::testing;

namespace {

using B = std::vector<std::uint8_t>;

B text(std::string_view s) { return B(s.begin(), s.end()); }
B joined(B head, const B& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A mode 09 item as one module sends it: on CAN one message "49 PP 01"
// with the data; on the older protocols messages "49 PP SS" of four bytes,
// the data padded with 00 in front to whole messages (as a VIN is).
std::vector<B> info_messages(bool can, std::uint8_t pid, B data) {
    if (can) return {joined({0x49, pid, 0x01}, data)};
    while (data.size() % 4) data.insert(data.begin(), 0x00);
    std::vector<B> out;
    for (std::size_t at = 0; at < data.size(); at += 4)
        out.push_back(joined({0x49, pid, static_cast<std::uint8_t>(at / 4 + 1)}, B(data.begin() + at, data.begin() + at + 4)));
    return out;
}

struct Car {
    const char* what;
    std::string protocol;
    std::string engine, transmission;  // headers
    std::string engine_name, transmission_name;  // the modules' names as the link gives them
};

const Car CARS[] = {
    {"11-bit CAN", "6", "7E8", "7E9", "engine", "transmission"},
    {"29-bit CAN", "7", "18DAF110", "18DAF118", "engine", "transmission"},
    {"older protocol", "3", "10", "18", "10", "18"},
};

// A diesel engine and a transmission that answers first (its messages
// interleave with the engine's on the older protocol): neither has
// permanent codes (7F 0A 11 / 12); the transmission's PID 01 has bit B3
// clear and no monitors in C and D.
std::vector<FakeEcu> two_modules(const Car& car) {
    const bool can = car.protocol != "3";
    FakeEcu engine = engine_ecu(0.004, car.engine);
    engine.m01[0x01] = {0x81, 0x0F, 0x89, 0x80};
    engine.m01[0x41] = {0x00, 0x07, 0x81, 0x80};
    engine.replies["0A"] = {{0x7F, 0x0A, 0x11}};
    engine.replies["0902"] = info_messages(can, 0x02, text("1FTSW21P37EA00148"));
    engine.replies["0904"] = info_messages(can, 0x04, joined(text("ENG-CAL-01"), B(6, 0)));
    engine.replies["090B"] = {joined({0x49, 0x0B, 0x04}, {0x00, 0x50, 0x00, 0x78, 0x00, 0x0A, 0x00, 0x50})};
    FakeEcu transmission = engine_ecu(0.003, car.transmission);
    transmission.m01[0x01] = {0x00, 0x04, 0x00, 0x00};
    transmission.m01[0x41] = {0x00, 0x04, 0x00, 0x00};
    transmission.replies["0A"] = {{0x7F, 0x0A, 0x12}};
    transmission.replies["0902"] = info_messages(can, 0x02, text("1FTSW21P37EA00148"));
    transmission.replies["0904"] = info_messages(can, 0x04, joined(text("TCM-CAL-22"), B(6, 0)));
    return {engine, transmission};
}

std::unique_ptr<ElmLink> connected(FakeVehicle& car) {
    auto link = std::make_unique<ElmLink>(car.path(), 38400);
    link->set_timeouts({0.05, 0.3, 1.0, 0.5, 2.0});
    link->init();
    EXPECT_TRUE(link->connect());
    return link;
}

}  // namespace

TEST(VehicleServices, TwoModulesOnEveryProtocol) {
    for (const Car& c : CARS) {
        SCOPED_TRACE(c.what);
        FakeVehicleOptions o;
        o.protocol = c.protocol;
        o.closing_wait = 0.02;
        FakeVehicle car(o, two_modules(c));
        auto link = connected(car);

        // Every module refuses mode 0A as unsupported: that list is
        // "not supported", which is no failed read.
        EXPECT_THROW(link->read_dtcs("0A", 0x4A, 1.0), NotSupported);
        EXPECT_EQ(link->read_dtcs("07", 0x47, 1.0), std::vector<TroubleCode>{});

        // The engine decides the engine kind, whoever answers first.
        auto readiness = read_readiness(*link);
        ASSERT_TRUE(readiness);
        EXPECT_TRUE(readiness->compression);
        ASSERT_EQ(readiness->monitors.size(), 9u);
        EXPECT_EQ(readiness->monitors[3].name, "NMHC catalyst");
        auto cycle = read_drive_cycle(*link, readiness->compression);
        ASSERT_TRUE(cycle);
        EXPECT_EQ(cycle->monitors[3].name, "NMHC catalyst");
        EXPECT_EQ(cycle->monitors[3].status, MonitorStatus::complete);
        EXPECT_EQ(cycle->monitors.back().status, MonitorStatus::incomplete);  // EGR this cycle

        // Each module's answer assembled on its own.
        VehicleInfo info = read_vehicle_info(*link);
        ASSERT_EQ(info.modules.size(), 2u);
        const ModuleInfo& eng = info.modules[0].module == c.engine_name ? info.modules[0] : info.modules[1];
        const ModuleInfo& tcm = &eng == &info.modules[0] ? info.modules[1] : info.modules[0];
        EXPECT_EQ(eng.module, c.engine_name);
        EXPECT_EQ(tcm.module, c.transmission_name);
        EXPECT_EQ(eng.vin, "1FTSW21P37EA00148");
        EXPECT_EQ(tcm.vin, "1FTSW21P37EA00148");
        EXPECT_EQ(eng.calibration_ids, std::vector<std::string>{"ENG-CAL-01"});
        EXPECT_EQ(tcm.calibration_ids, std::vector<std::string>{"TCM-CAL-22"});
        EXPECT_EQ(info.vin, "1FTSW21P37EA00148");
        ASSERT_TRUE(eng.in_use);
        EXPECT_TRUE(eng.in_use->compression);
        EXPECT_EQ(eng.in_use->ignition_cycles, 120);
        ASSERT_EQ(eng.in_use->monitors.size(), 1u);
        EXPECT_EQ(eng.in_use->monitors[0].name, "NMHC catalyst");
        EXPECT_EQ(eng.in_use->monitors[0].numerator, 10);
        EXPECT_FALSE(tcm.in_use);
    }
}

// A refusal that is not "unsupported", or a module that answers beside
// one that refuses, is no "not supported".
TEST(VehicleServices, WhatCountsAsNotSupported) {
    const FrameFormat CAN11_ON{true, true, 11}, CAN29_ON{true, true, 29}, LEGACY_ON{false, true, 0};
    using Kind = DtcAnswer::Kind;
    struct Case {
        const char* what;
        FrameFormat format;
        std::vector<std::string> lines;
        Kind kind;
    } cases[] = {
        {"11-bit, two modules, 11 and 12", CAN11_ON, {"7E8 03 7F 0A 11", "7E9 03 7F 0A 12"}, Kind::not_supported},
        {"29-bit, one module", CAN29_ON, {"18 DA F1 10 03 7F 0A 11"}, Kind::not_supported},
        {"legacy form", LEGACY_ON, {"48 6B 10 7F 0A 11 00 55"}, Kind::not_supported},
        {"one module answers", CAN11_ON, {"7E8 03 7F 0A 11", "7E9 02 4A 00"}, Kind::codes},
        {"conditions not correct", CAN11_ON, {"7E8 03 7F 0A 22"}, Kind::refused},
        {"one unsupported, one busy", CAN11_ON, {"7E8 03 7F 0A 11", "7E9 03 7F 0A 21"}, Kind::refused},
        {"a refusal without its reason", CAN11_ON, {"7E8 02 7F 0A"}, Kind::refused},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_dtc_answer(read_response(c.lines, c.format), 0x4A).kind, c.kind) << c.what;
}

// Mode 06: the supported-ID chain, then each monitor's results per module;
// the older protocols' results raw by test ID.
TEST(VehicleServices, MonitorTests) {
    FakeEcu engine = engine_ecu(0.002);
    engine.replies["0600"] = {{0x46, 0x00, 0x00, 0x00, 0x00, 0x01}};
    engine.replies["0620"] = {{0x46, 0x20, 0x00, 0x00, 0x80, 0x00}};  // 31
    // Two tests of EGR bank 1: the second's value 0x0030 is above its
    // maximum 0x0020 (unit-and-scaling 24: counts).
    engine.replies["0631"] = {{0x46, 0x31, 0x80, 0x24, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20, 0x31, 0x81, 0x24, 0x00,
                               0x30, 0x00, 0x00, 0x00, 0x20}};
    FakeEcu other = engine_ecu(0.003, "7E9");
    other.replies["0600"] = {{0x46, 0x00, 0x00, 0x00, 0x00, 0x00}};
    FakeVehicleOptions o;
    o.closing_wait = 0.02;
    FakeVehicle car(o, {engine, other});
    auto link = connected(car);
    MonitorTestsRead r = read_monitor_tests(*link);
    EXPECT_TRUE(r.answered);
    EXPECT_TRUE(r.can);
    EXPECT_EQ(r.supported, (std::set<int>{0x31}));
    ASSERT_EQ(r.modules.size(), 1u);
    EXPECT_EQ(r.modules[0].module, "engine");
    ASSERT_EQ(r.modules[0].tests.size(), 2u);
    EXPECT_TRUE(r.modules[0].tests[0].passed);
    EXPECT_FALSE(r.modules[0].tests[1].passed);
    EXPECT_EQ(r.modules[0].tests[1].value, 48.0);

    // An older protocol: test IDs, each answer raw.
    FakeEcu legacy = engine_ecu(0.002, "10");
    legacy.replies["0600"] = {{0x46, 0x00, 0x40, 0x00, 0x00, 0x00}};  // test 02
    legacy.replies["0602"] = {{0x46, 0x02, 0x81, 0x01, 0x2C, 0x00, 0xC8}, {0x46, 0x02, 0x02, 0x00, 0x10, 0x00, 0x20}};
    o.protocol = "3";
    FakeVehicle old(o, {legacy});
    auto old_link = connected(old);
    r = read_monitor_tests(*old_link);
    EXPECT_FALSE(r.can);
    ASSERT_EQ(r.modules.size(), 1u);
    ASSERT_EQ(r.modules[0].legacy.size(), 2u);
    EXPECT_EQ(r.modules[0].legacy[0].component, 0x81);
    EXPECT_EQ(r.modules[0].legacy[0].value, 0x012C);
    EXPECT_EQ(r.modules[0].legacy[0].limit, 0x00C8);

    // Nothing answers 06 00: not answered, nothing else asked.
    FakeVehicle silent(o, {engine_ecu(0.002, "10")});
    auto silent_link = connected(silent);
    r = read_monitor_tests(*silent_link);
    EXPECT_FALSE(r.answered);
    EXPECT_TRUE(r.modules.empty());
}
