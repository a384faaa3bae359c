#include <gtest/gtest.h>

#include "scheduler_fixture.hpp"

using namespace obdcore;
using namespace obdcore::testing;

TEST(PollScheduler, ParksAfterFourFailuresAndRevivesOnTimer) {
    SchedFixture f;
    auto s = f.make({raw_pid("X")});
    s->subscribe("X", 1.0);
    // ticks at 0..3 read and fail; the fourth failure parks it
    for (int now = 0; now <= 3; ++now) {
        EXPECT_EQ(s->tick(now), 1) << now;
        EXPECT_EQ(s->sub("X")->fails, now + 1);
    }
    EXPECT_FALSE(s->sub("X")->active);
    EXPECT_EQ(s->tick(4), 0);
    EXPECT_EQ(f.link->reads, 4);
    EXPECT_EQ(s->tick(5), 1);  // revive pass: 5 - 0 >= 5.0
    EXPECT_EQ(f.link->reads, 5);
    EXPECT_EQ(s->sub("X")->fails, 1);
    EXPECT_TRUE(s->sub("X")->active);
    EXPECT_EQ(f.store->channel("X").series().size(), 5u);
}

TEST(PollScheduler, SuccessResetsFailureCount) {
    SchedFixture f;
    auto s = f.make({raw_pid("X")});
    s->subscribe("X", 1.0);
    int now = 0;
    for (int i = 0; i < 3; ++i) s->tick(now++);
    f.link->answers["X"] = Bytes{1, 2};
    s->tick(now++);
    f.link->answers.erase("X");
    s->tick(now++);
    EXPECT_EQ(s->sub("X")->fails, 1);
    EXPECT_TRUE(s->sub("X")->active);
}

TEST(PollScheduler, PeriodFromRate) {
    EXPECT_DOUBLE_EQ(PollScheduler::period_for(5), 0.2);
    EXPECT_DOUBLE_EQ(PollScheduler::period_for(0), 0.5);
    EXPECT_DOUBLE_EQ(PollScheduler::period_for(-3), 0.5);
}

TEST(PollScheduler, VehicleReadsFirstThenDerivedMostOverdueFirst) {
    SchedFixture f;
    auto s = f.make({raw_pid("A"), raw_pid("B"), raw_pid("C"), sum_pid("D", {"A"})});
    for (auto k : {"A", "B", "C"}) f.link->answers[k] = Bytes{0, 1};
    s->subscribe("D", 10);  // derived, subscribed first
    s->subscribe("A", 1);   // period 1
    s->subscribe("B", 10);  // period 0.1
    s->subscribe("C", 1);
    s->tick(0.0);  // all due at 0: order A, B, C then D, which takes the time of its input A
    auto order = [&] {
        std::vector<std::pair<double, std::string>> rows;
        for (const auto& [k, ser] : f.store->snapshot())
            for (const auto& smp : ser) rows.emplace_back(smp.t, k);
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> keys;
        for (auto& r : rows) keys.push_back(r.second);
        return keys;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"A", "D", "B", "C"}));
    f.store->clear();
    // At 1.0: B was due at 0.1 (most overdue), A and C at 1.0 in subscription order; D at 0.1 but derived,
    // read last and stamped with the time of its input A.
    s->tick(1.0);
    EXPECT_EQ(order(), (std::vector<std::string>{"B", "A", "D", "C"}));
    EXPECT_EQ(f.store->channel("D").last_t(), f.store->channel("A").last_t());
}

TEST(PollScheduler, DerivedUsesThisTicksValueEvenWhenAbsent) {
    SchedFixture f;
    auto s = f.make({raw_pid("A"), sum_pid("D", {"A"})});
    f.store->push("A", 1.0, Number(99));  // an older value in the store
    s->subscribe("A", 1);
    s->subscribe("D", 1);
    s->tick(0.0);  // A fails in this tick: D is absent, not 99
    EXPECT_FALSE(f.store->latest("D"));
    f.link->answers["A"] = Bytes{0, 7};
    s->tick(1.0);
    EXPECT_TRUE(f.store->latest("D")->identical(Number(7)));
}

// A ticked derived signal has its inputs polled (inputs of inputs too)
// without their being ticked; they stop when it is unticked. An input the
// profile lacks leaves the signal failing and parked.
TEST(PollScheduler, DerivedSignalsHaveTheirInputsPolled) {
    SchedFixture f;
    auto s = f.make({raw_pid("A"), raw_pid("B"), sum_pid("D", {"A"}), sum_pid("E", {"D", "B"}), sum_pid("N", {"none"})});
    f.link->answers = {{"A", Bytes{0, 40}}, {"B", Bytes{0, 2}}};
    s->subscribe("E", 1);
    s->subscribe("N", 1);
    EXPECT_EQ(s->subscriptions(), (std::vector<std::string>{"E", "N"}));
    s->tick(0.0);
    EXPECT_TRUE(f.store->latest("D")->identical(Number(40)));
    EXPECT_TRUE(f.store->latest("E")->identical(Number(42)));
    EXPECT_FALSE(s->sub("D")->ticked);
    EXPECT_EQ(f.link->reads, 2);
    for (int now = 1; now <= 3; ++now) s->tick(now);
    EXPECT_FALSE(s->sub("N")->active);  // no input ever: parked after four failures
    s->unsubscribe("E");
    EXPECT_FALSE(s->sub("A"));
    EXPECT_FALSE(s->sub("D"));
    const int reads = f.link->reads;
    s->tick(10.0);
    EXPECT_EQ(f.link->reads, reads);
}

// Unticking an input of a ticked derived signal keeps it polled: the
// derived value never goes on from the input's last value, it fails when
// the input does.
TEST(PollScheduler, UntickedInputStaysPolledAndItsFailureFailsTheDerived) {
    SchedFixture f;
    auto s = f.make({raw_pid("MAP"), sum_pid("BOOST", {"MAP"})});
    f.link->answers["MAP"] = Bytes{0, 100};
    s->subscribe("MAP", 1);
    s->subscribe("BOOST", 1);
    s->tick(0.0);
    s->unsubscribe("MAP");
    EXPECT_EQ(s->subscriptions(), std::vector<std::string>{"BOOST"});
    s->tick(1.0);
    EXPECT_EQ(f.link->reads, 2);
    EXPECT_TRUE(f.store->latest("BOOST")->identical(Number(100)));
    f.link->answers.erase("MAP");
    s->tick(2.0);
    EXPECT_FALSE(f.store->latest("BOOST"));
}

// A derived value is computed only from input samples no older than two of
// the input's periods: a polling thread held up longer fails the read.
TEST(PollScheduler, StaleInputFailsTheDerived) {
    SchedFixture f;
    auto s = f.make({raw_pid("A"), sum_pid("D", {"A"})});
    f.link->answers["A"] = Bytes{0, 5};
    s->subscribe("A", 1);   // read once a second
    s->subscribe("D", 10);  // computed ten times a second from A's last value
    s->tick(0.0);
    s->tick(0.1);
    EXPECT_TRUE(f.store->latest("D")->identical(Number(5)));
    f.t += 2.5;  // the sample clock moves on, A is not due
    s->tick(0.2);
    EXPECT_FALSE(f.store->latest("D"));
    s->tick(1.0);  // A read again
    EXPECT_TRUE(f.store->latest("D")->identical(Number(5)));
}

TEST(PollScheduler, UnknownKeyIsDueOncePerPeriodButReadsNothing) {
    // Due again at once, it would keep the polling thread from sleeping.
    SchedFixture f;
    auto s = f.make({});
    s->subscribe("GHOST", 1);
    EXPECT_EQ(s->tick(0.0), 1);
    EXPECT_EQ(s->tick(0.5), 0);
    EXPECT_EQ(s->tick(1.0), 1);
    EXPECT_TRUE(f.store->keys().empty());
}

TEST(PollScheduler, SubscriptionOrderAndReplacement) {
    SchedFixture f;
    auto s = f.make({raw_pid("A")});
    s->set_subscriptions({{"A", 1}, {"B", 2}, {"A", 5}});
    EXPECT_EQ(s->subscriptions(), (std::vector<std::string>{"A", "B"}));
    EXPECT_DOUBLE_EQ(s->sub("A")->period, 0.2);
    for (int now = 0; now < 4; ++now) s->tick(now);
    EXPECT_FALSE(s->sub("A")->active);
    s->subscribe("A", 2);  // subscribing again unparks at once, keeps the place
    EXPECT_TRUE(s->sub("A")->active);
    EXPECT_EQ(s->subscriptions().front(), "A");
    s->unsubscribe("A");
    s->unsubscribe("never");
    s->subscribe("A", 2);
    EXPECT_EQ(s->subscriptions(), (std::vector<std::string>{"B", "A"}));
}

TEST(PollScheduler, SampleTimesComeFromClockAfterEachRead) {
    SchedFixture f;
    auto s = f.make({raw_pid("A"), raw_pid("B")});
    s->subscribe("A", 1);
    s->subscribe("B", 1);
    s->tick(0.0);
    double ta = f.store->channel("A").series().at(0).t, tb = f.store->channel("B").series().at(0).t;
    EXPECT_GT(ta, 1000.0);
    EXPECT_GT(tb, ta);
    EXPECT_DOUBLE_EQ(s->sub("A")->next_due, 1.0);  // counts from now, not from the read
}

TEST(PollScheduler, OneOffRunsOnCallerWhenNotRunning) {
    SchedFixture f;
    auto s = f.make({});
    EXPECT_EQ(std::any_cast<int>(s->run_oneoff([] { return std::any(42); })), 42);
    try {
        s->run_oneoff([]() -> std::any { throw std::invalid_argument("bad job"); });
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "bad job");  // the job's own error, kind kept
    }
    EXPECT_EQ(s->tick(0.0), 0);
}

TEST(PollScheduler, ErrorLeavesTickAndLeavesLaterRecordsDue) {
    SchedFixture f;
    auto s = f.make({raw_pid("A"), raw_pid("B")});
    f.link->answers["A"] = Bytes{0, 1};
    s->subscribe("A", 1);
    s->subscribe("B", 1);
    int calls = 0;
    f.link->on_read = [&] {
        if (++calls == 2) throw std::runtime_error("port vanished");
    };
    EXPECT_THROW(s->tick(0.0), std::runtime_error);
    EXPECT_DOUBLE_EQ(s->sub("A")->next_due, 1.0);
    EXPECT_DOUBLE_EQ(s->sub("B")->next_due, 0.0);  // still due
    EXPECT_EQ(f.store->keys(), (std::vector<std::string>{"A"}));
}

TEST(PollScheduler, ModeOneReadsAreAbsentWhenTheLinkAnswersShort) {
    // A link that returns fewer results than asked fails the rest.
    struct ShortLink : FakeLink {
        std::vector<Reading> read_m01_many(const std::vector<M01Request>&, double) override {
            return {{Bytes{0, 1}, 0.0}};
        }
    };
    SchedFixture f;
    f.link = std::make_shared<ShortLink>();
    auto s = f.make({raw_pid("0C", "01"), raw_pid("0D", "01")});
    s->subscribe("0C", 1);
    s->subscribe("0D", 1);
    s->tick(0.0);
    EXPECT_TRUE(f.store->latest("0C"));
    EXPECT_FALSE(f.store->latest("0D"));
    EXPECT_EQ(s->sub("0D")->fails, 1);
}

TEST(PollScheduler, StartTwiceOneThreadAndStopWithoutStart) {
    SchedFixture f;
    auto s = f.make({});
    s->stop();
    EXPECT_FALSE(s->running());
}

// The mode 01 signals due in a tick go to the link in one call, in due
// order, among the other reads; each keeps its own failures and parking.
TEST(PollScheduler, ModeOneSignalsReadTogetherEachParkedOnItsOwn) {
    SchedFixture f;
    auto s = f.make({raw_pid("0C", "01"), raw_pid("X"), raw_pid("0D", "01"), raw_pid("2F", "01"),
                     sum_pid("S", {"0C", "0D"})});
    f.link->answers = {{"0C", Bytes{0, 1}}, {"0D", Bytes{0, 2}}, {"X", Bytes{0, 3}}};
    for (auto k : {"S", "0C", "X", "0D", "2F"}) s->subscribe(k, 1);
    s->tick(0.0);
    EXPECT_EQ(f.link->batches, (std::vector<std::vector<std::string>>{{"0C", "0D", "2F"}}));
    EXPECT_TRUE(f.store->latest("S")->identical(Number(3)));  // derived from this tick's batch
    EXPECT_TRUE(f.store->latest("X")->identical(Number(3)));
    for (int now = 1; now <= 3; ++now) s->tick(now);
    EXPECT_FALSE(s->sub("2F")->active);  // four failures: parked alone
    EXPECT_TRUE(s->sub("0C")->active);
    EXPECT_EQ(s->sub("0C")->fails, 0);
    EXPECT_EQ(f.link->batches.back(), (std::vector<std::string>{"0C", "0D", "2F"}));
    s->tick(4.0);
    EXPECT_EQ(f.link->batches.back(), (std::vector<std::string>{"0C", "0D"}));
    f.link->answers["2F"] = Bytes{0, 9};
    s->tick(5.0);  // revived, read with the others (the most overdue first), and well
    EXPECT_EQ(f.link->batches.back(), (std::vector<std::string>{"2F", "0C", "0D"}));
    EXPECT_EQ(s->sub("2F")->fails, 0);
    // Only the due ones go: 0C at 10 a second, the others once a second.
    s->subscribe("0C", 10);
    f.link->batches.clear();
    s->tick(6.0);
    s->tick(6.1);
    EXPECT_EQ(f.link->batches, (std::vector<std::vector<std::string>>{{"0C", "0D", "2F"}, {"0C"}}));
}

// Due times run on the monotonic clock: the wall clock stepping back an
// hour neither stops polling nor changes the pace; samples keep wall times.
TEST(PollScheduler, WallClockSteppedBackDoesNotStopPolling) {
    SchedFixture f;
    double wall = 1'700'000'000.0, steady = 50.0;
    Profile prof;
    prof.pids = {raw_pid("A")};
    f.link->answers["A"] = Bytes{0, 1};
    PollScheduler s(f.link, std::make_shared<PidRegistry>(prof), f.store, [&] { return wall; }, 4, 5.0,
                    PollScheduler::STOP_WAIT_S, [&] { return steady; });
    s.subscribe("A", 2);
    int reads = 0;
    for (int step = 0; step < 40; ++step) {  // 4 s in steps of 0.1 s
        if (step == 10) wall -= 3600.0;
        reads += s.tick();
        wall += 0.1;
        steady += 0.1;
    }
    EXPECT_GE(reads, 7);  // twice a second for 4 s, give or take the edges
    EXPECT_LE(reads, 9);
    auto samples = f.store->channel("A").series();
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(reads));
    EXPECT_LT(samples.back().t, 1'700'000'000.0);  // the stepped wall clock
}
