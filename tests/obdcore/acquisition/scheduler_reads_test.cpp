// What the scheduler asks the link for in a tick: one read per identifier,
// signals the vehicle lacks read alone and seldom, and sample times that
// are the arrival of the answers that carried them (on a fake vehicle
// behind a real pseudo-terminal).
#include <gtest/gtest.h>

#include <algorithm>

#include "scheduler_fixture.hpp"
#include "base/clock.hpp"
#include "fakes/fake_vehicle.hpp"
#include "link/elm_link.hpp"

using namespace obdcore;
using namespace obdcore::testing;

namespace {

// A signal whose value is the number of bytes it was given.
Pid counting_pid(const std::string& key, const std::string& mode, const std::string& pid, int nbytes) {
    Pid p{key, key};
    p.mode = mode;
    p.pid = pid;
    p.nbytes = nbytes;
    p.decode = [](std::span<const Number> b) -> std::optional<Number> { return Number(static_cast<std::int64_t>(b.size())); };
    return p;
}

}  // namespace

TEST(SchedulerReads, SignalsOnOneIdentifierShareOneRead) {
    struct Case {
        const char* what;
        std::string mode, pid;
        int first_bytes, second_bytes;
    };
    for (const auto& c : {Case{"lamp and code count on 01 01", "01", "01", 1, 4},
                          Case{"two signals on one mode 22 identifier", "22", "F40D", 2, 2}}) {
        SCOPED_TRACE(c.what);
        SchedFixture f;
        auto s = f.make({counting_pid("FIRST", c.mode, c.pid, c.first_bytes),
                         counting_pid("SECOND", c.mode, c.pid, c.second_bytes)});
        f.link->answers[c.pid] = Bytes{0x81, 0x07, 0x65, 0x00};
        s->subscribe("FIRST", 1);
        s->subscribe("SECOND", 1);
        s->tick(0.0);
        EXPECT_EQ(f.link->reads.load(), 1);
        if (c.mode == "01") {
            EXPECT_EQ(f.link->batches, (std::vector<std::vector<std::string>>{{c.pid}}));
        }
        // Each takes its own bytes of the one answer.
        ASSERT_TRUE(f.store->latest("FIRST"));
        ASSERT_TRUE(f.store->latest("SECOND"));
        const auto expect = [&](int n) { return c.mode == "01" ? n : 4; };
        EXPECT_TRUE(f.store->latest("FIRST")->identical(Number(std::int64_t{expect(c.first_bytes)})));
        EXPECT_TRUE(f.store->latest("SECOND")->identical(Number(std::int64_t{expect(c.second_bytes)})));
    }
}

TEST(SchedulerReads, UnsupportedKeyIsReadAloneAndSeldomAndSaidOnce) {
    SchedFixture f;
    auto s = f.make({counting_pid("RPM", "01", "0C", 2), counting_pid("SPEED", "01", "0D", 1),
                     counting_pid("LACKING", "01", "99", 1)});
    f.link->answers["0C"] = Bytes{0x1A, 0xF8};
    f.link->answers["0D"] = Bytes{0x32};
    auto messages = std::make_shared<CollectMessages>();
    s->set_messages(messages);
    s->set_unsupported([](const Pid& p) { return p.pid == "99"; });
    for (const char* k : {"RPM", "LACKING", "SPEED"}) s->subscribe(k, 4);

    int ticks = 0;
    for (double now = 0.0; now <= 5.0; now += 0.25, ++ticks) s->tick(now);
    auto count = [&](const std::string& pid) {
        return std::count_if(f.link->batches.begin(), f.link->batches.end(), [&](const auto& b) {
            return std::find(b.begin(), b.end(), pid) != b.end();
        });
    };
    // The others keep their asked rate, and never share a request with it.
    EXPECT_EQ(count("0C"), ticks);
    EXPECT_EQ(count("0D"), ticks);
    EXPECT_EQ(count("99"), 1);
    for (const auto& b : f.link->batches)
        if (std::find(b.begin(), b.end(), "99") != b.end()) {
            EXPECT_EQ(b.size(), 1u);
        }
    s->tick(10.0);
    EXPECT_EQ(count("99"), 2);

    std::vector<std::string> warnings;
    for (const auto& m : messages->take())
        if (m.level == MessageLevel::warning) warnings.push_back(m.text);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("LACKING: not supported by this vehicle"), std::string::npos);
}

namespace {

// The sample clock of a session started long ago: far from the system
// clock, so arrivals stamped on the wrong clock show.
double session_clock() { return steady_clock_seconds() + 1.0e6; }

}  // namespace

TEST(SchedulerReads, SampleTimesAreTheArrivalsOfTheirAnswers) {
    for (const bool batches : {true, false}) {
        SCOPED_TRACE(batches ? "batched" : "one PID per request");
        FakeVehicleOptions o;
        o.closing_wait = 0.06;
        o.takes_batches = batches;
        FakeVehicle car(o, {engine_ecu(0.03)});
        auto link = std::make_shared<ElmLink>(car.path(), 38400);
        link->set_timeouts({0.05, 0.3, 1.0, 0.5, 2.0});
        link->set_clock(session_clock);
        link->init();
        ASSERT_TRUE(link->connect());
        const std::size_t before = car.adapter().written().size();

        Profile prof;
        prof.pids = {counting_pid("RPM", "01", "0C", 2), counting_pid("SPEED", "01", "0D", 1),
                     counting_pid("COOLANT", "01", "05", 1), counting_pid("MAP", "01", "0B", 1)};
        auto store = std::make_shared<TimeSeriesStore>();
        PollScheduler s(link, std::make_shared<PidRegistry>(prof), store, session_clock);
        for (const auto& p : prof.pids) s.subscribe(p.key, 1);
        for (double now : {0.0, 1.0, 2.0}) s.tick(now);

        // The pieces of answers that carried data (not the prompt), on the
        // session's clock.
        std::vector<double> data;
        const auto written = car.adapter().written();
        for (std::size_t i = before; i < written.size(); ++i)
            if (written[i].second.find('>') == std::string::npos) data.push_back(written[i].first + 1.0e6);
        ASSERT_FALSE(data.empty());
        int samples = 0;
        for (const auto& [key, series] : store->snapshot())
            for (const auto& smp : series) {
                SCOPED_TRACE(key);
                ASSERT_TRUE(smp.v);
                ++samples;
                // The last data written before the stamp is the answer that
                // carried it; the stamp is late by at most 10 ms.
                auto after = std::upper_bound(data.begin(), data.end(), smp.t);
                ASSERT_NE(after, data.begin());
                EXPECT_LE(smp.t - *(after - 1), 0.010);
            }
        EXPECT_EQ(samples, 12);
    }
}
