#include <gtest/gtest.h>

#include <tuple>

#include "link/dtc_parse.hpp"
#include "link/mock.hpp"
#include "link/monitor_reads.hpp"
#include "link/vehicle_reads.hpp"

using namespace obdcore;

namespace {

struct MockAt {
    double now = 1700000000.0;
    MockLink link{[this] { return now; }};
    void at(double elapsed) { now = 1700000000.0 + elapsed; }
};

}  // namespace

TEST(MockLink, IcpRampsThenHolds) {
    MockAt m;
    const std::pair<double, Bytes> timeline[] = {
        {0.0, {0x00, 0x00}}, {1.0, {0x01, 0x5E}}, {2.5, {0x03, 0x6D}},
        {2.7, {0x03, 0xB3}}, {60.0, {0x03, 0xB3}},
        {-0.005, {0xFF, 0xFF}},  // a clock that stepped back: 16-bit two's complement of -1
        {-0.01, {0xFF, 0xFD}},     // -3
    };
    for (const auto& [el, bytes] : timeline) {
        m.at(el);
        EXPECT_EQ(m.link.read_m22("1446"), bytes) << el;
    }
    m.at(-1e9);  // far back: still two bytes, never a crash
    EXPECT_EQ(m.link.read_m22("1446")->size(), 2u);
}

// The battery and the FICM's battery feeds (logic and vehicle power, counts
// of 1/256 V) sag together.
TEST(MockLink, VoltageSagsForTwoAndAHalfSeconds) {
    MockAt m;
    const std::tuple<double, double, Bytes> timeline[] = {
        {0.0, 10.6, {0x0A, 0x9A}},   // 2714 counts = 10.6 V
        {2.49, 10.6, {0x0A, 0x9A}},
        {2.5, 12.5, {0x0C, 0x80}},   // 3200 counts = 12.5 V
        {60.0, 12.5, {0x0C, 0x80}},
    };
    for (const auto& [el, volts, feed] : timeline) {
        m.at(el);
        EXPECT_EQ(m.link.read_atrv(), volts) << el;
        EXPECT_EQ(m.link.read_m22("09CF"), feed) << el;
        EXPECT_EQ(m.link.read_m22("09CE"), feed) << el;
    }
}

TEST(MockLink, FixedAnswers) {
    MockAt m;
    m.at(5.0);
    EXPECT_EQ(m.link.read_m22("09D0"), (Bytes{0x30, 0x00}));
    EXPECT_EQ(m.link.read_m22("1410"), (Bytes{0x00, 0x7D}));  // 125 counts of 0.008 ms
    EXPECT_EQ(m.link.read_m22("1440"), (Bytes{0x01, 0x89}));
    EXPECT_EQ(m.link.read_m22("1442"), (Bytes{0x01, 0x88}));
    EXPECT_EQ(m.link.read_m22("1445"), (Bytes{0x01, 0x8F}));
    EXPECT_EQ(m.link.read_m22("1310"), (Bytes{0x1C, 0x92}));
    EXPECT_EQ(m.link.read_m01("0C", 2), (Bytes{0x00, 0x00}));
    EXPECT_EQ(m.link.read_m01("05", 1), (Bytes{0x7A}));
    // Exactly nbytes, as the interface promises: the first of them, or
    // absent when the answer is shorter.
    EXPECT_EQ(m.link.read_m01("0C", 1), (Bytes{0x00}));
    EXPECT_EQ(m.link.read_m01("0C", 4), std::nullopt);
    EXPECT_EQ(m.link.read_m01("05", 0), Bytes{});
    EXPECT_EQ(m.link.read_m01("05", -1), std::nullopt);
    auto many = m.link.read_m01_many({{"0C", 2}, {"0D", 1}, {"05", 2}, {"05", 1}});
    ASSERT_EQ(many.size(), 4u);
    EXPECT_EQ(many[0].bytes, (Bytes{0x00, 0x00}));
    EXPECT_EQ(many[0].arrival, m.now);  // answered at once
    EXPECT_EQ(many[1].bytes, std::nullopt);
    EXPECT_EQ(many[2].bytes, std::nullopt);
    EXPECT_EQ(many[3].bytes, Bytes{0x7A});
    for (const char* pid : {"09d0", "09cf", "1447", "09CD", "", "0C"}) EXPECT_FALSE(m.link.read_m22(pid)) << pid;
    for (const char* pid : {"0c", "0D", "1446"}) EXPECT_FALSE(m.link.read_m01(pid, 2)) << pid;

    EXPECT_EQ(m.link.read_dtcs("03", 0x43), (std::vector<TroubleCode>{{"P0148", "engine"}}));
    EXPECT_TRUE(m.link.read_dtcs("07", 0x47).empty());
    EXPECT_THROW(m.link.read_dtcs("0A", 0x4A), NotSupported);  // built before permanent codes
    EXPECT_TRUE(m.link.clear_dtcs());
    EXPECT_EQ(m.link.read_dtcs("03", 0x43).size(), 1u);  // the code comes back
    EXPECT_TRUE(m.link.connect());
    EXPECT_EQ(m.link.protocol(), "A6");
    EXPECT_EQ(m.link.request_summary(), "");  // no adapter: nothing to say of how requests go
}

// What the simulated truck says about itself reads through the same
// decoders as a real adapter's text: bitmaps that match the mode 01 PIDs it
// answers, a checked VIN, a diesel's monitors with one incomplete, and a
// freeze frame for P0148.
TEST(MockLink, DescribesTheTruck) {
    MockAt m;
    auto supported = read_supported_pids(m.link);
    ASSERT_TRUE(supported);
    EXPECT_EQ(*supported, (PidSet{0x01, 0x03, 0x05, 0x0C, 0x1C, 0x20, 0x40, 0x41, 0x51}));
    for (int pid = 1; pid <= 0xFF; ++pid) {
        if (is_bitmap_pid(pid)) continue;
        static const char* digits = "0123456789ABCDEF";
        const std::string text{digits[pid >> 4], digits[pid & 0xF]};
        EXPECT_EQ(supported->count(pid) > 0, m.link.read_m01(text, 1).has_value()) << text;
    }

    VehicleInfo info = read_vehicle_info(m.link);
    ASSERT_TRUE(info.vin);
    EXPECT_TRUE(is_valid_vin(*info.vin)) << *info.vin;
    EXPECT_EQ(info.calibration_ids, std::vector<std::string>{"MOCK-6.0-PCM"});
    EXPECT_EQ(info.cvns, std::vector<std::string>{"5E0C71A3"});
    EXPECT_EQ(info.ecu_names, std::vector<std::string>{"ECM-EngineControl"});
    EXPECT_EQ(info.protocol, "A6");
    EXPECT_FALSE(info.adapter.empty());

    auto readiness = read_readiness(m.link);
    ASSERT_TRUE(readiness);
    EXPECT_TRUE(readiness->mil_on);
    EXPECT_EQ(readiness->stored_codes, 1);
    EXPECT_TRUE(readiness->compression);
    int incomplete = 0;
    for (const auto& mon : readiness->monitors) incomplete += mon.status == MonitorStatus::incomplete;
    EXPECT_EQ(incomplete, 1);

    FreezeFrameRead frame = read_freeze_frame(m.link, *supported);
    EXPECT_EQ(frame.dtc, "P0148");
    EXPECT_EQ(frame.values, (std::vector<std::pair<int, Bytes>>{{0x03, {0x01, 0x00}}, {0x05, {0x50}}, {0x0C, {0x02, 0xD0}}}));

    for (const char* other : {"0902X", "09", "0101\r", "0960", "ATZ", "010c", "03"}) {
        Response r = m.link.query(other);
        EXPECT_TRUE(r.no_data && r.messages.empty()) << other;
    }
    // Messages from the engine, arrived now.
    Response vin = m.link.query("0902");
    ASSERT_EQ(vin.messages.size(), 1u);
    EXPECT_EQ(vin.messages[0].module, "engine");
    EXPECT_EQ(vin.messages[0].frames, 3);
    EXPECT_EQ(vin.messages[0].arrival, m.now);
}

// The truck's diesel answers the rest of the standard's reads too: this
// drive cycle, its in-use counters, and monitor tests with one failing.
TEST(MockLink, ThisCycleInUseAndMonitorTests) {
    MockAt m;
    auto cycle = read_drive_cycle(m.link, true);
    ASSERT_TRUE(cycle);
    EXPECT_EQ(cycle->monitors.back().name, "EGR / VVT system");
    EXPECT_EQ(cycle->monitors.back().status, MonitorStatus::incomplete);

    VehicleInfo info = read_vehicle_info(m.link);
    ASSERT_EQ(info.modules.size(), 1u);
    ASSERT_TRUE(info.modules[0].in_use);
    EXPECT_TRUE(info.modules[0].in_use->compression);
    EXPECT_EQ(info.modules[0].in_use->ignition_cycles, 120);
    EXPECT_EQ(info.modules[0].in_use->monitors.size(), 8u);

    MonitorTestsRead tests = read_monitor_tests(m.link);
    EXPECT_EQ(tests.supported, (std::set<int>{0x31, 0x85}));
    ASSERT_EQ(tests.modules.size(), 1u);
    ASSERT_EQ(tests.modules[0].tests.size(), 2u);
    EXPECT_TRUE(tests.modules[0].tests[0].passed);
    EXPECT_FALSE(tests.modules[0].tests[1].passed);
    EXPECT_EQ(tests.modules[0].tests[1].unit, "kPa");
}
