// The polling thread running for real against a fake link, while the test
// thread plays the controlling thread. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "scheduler_fixture.hpp"

using namespace obdcore;
using namespace obdcore::testing;
using namespace std::chrono_literals;

namespace {

struct CountingRecorder : Recorder {
    std::atomic<int>* n;
    explicit CountingRecorder(std::atomic<int>* c) : n(c) {}
    void write(const std::string&, double, const std::optional<Number>&) override { ++*n; }
    void close() override {}
};

// On the wall clock; stop() gives up on the thread after `stop_wait` seconds.
std::unique_ptr<PollScheduler> wall_scheduler(SchedFixture& f, std::vector<Pid> pids,
                                              double stop_wait = PollScheduler::STOP_WAIT_S) {
    Profile prof;
    prof.pids = std::move(pids);
    return std::make_unique<PollScheduler>(f.link, std::make_shared<PidRegistry>(prof), f.store, wall_clock, 4, 5.0,
                                           stop_wait);
}

}  // namespace

TEST(PollingThread, RunsWhileControllerChangesEverything) {
    SchedFixture f;
    f.link->answers = {{"A", Bytes{0, 1}}, {"B", Bytes{0, 2}}};
    auto s = wall_scheduler(f, {raw_pid("A"), raw_pid("B"), sum_pid("S", {"A", "B"})});
    s->subscribe("A", 50);
    s->start();
    s->start();  // a second start starts no second thread
    std::atomic<int> written{0};
    auto deadline = std::chrono::steady_clock::now() + 400ms;
    int jobs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        s->subscribe("B", 50);
        s->subscribe("S", 20);
        f.store->attach_recorder(std::make_unique<CountingRecorder>(&written));
        auto codes = std::any_cast<std::vector<TroubleCode>>(
            s->run_oneoff([&] { return std::any(f.link->read_dtcs("03", 0x43, 5.0)); }));
        EXPECT_EQ(codes, (std::vector<TroubleCode>{{"P0148", "engine"}}));
        ++jobs;
        f.store->detach_recorder();
        s->unsubscribe("B");
        std::this_thread::sleep_for(5ms);
    }
    s->stop();
    EXPECT_FALSE(f.link->overlapped);
    EXPECT_GT(f.store->channel("A").series().size(), 10u);
    EXPECT_GT(jobs, 5);
    EXPECT_GT(written.load(), 0);
    EXPECT_FALSE(s->error());
}

// The thread that ends on an error says so itself: the listener hears the
// message, running() turns false, and the jobs waiting for it, and any job
// after, fail at once with the error instead of waiting for a time-out.
TEST(PollingThread, ErrorEndsThreadReportsItAndFailsJobsAtOnce) {
    SchedFixture f;
    std::atomic<bool> fail{false};
    std::atomic<bool> in_read{false};
    f.link->on_read = [&] {
        in_read = true;
        std::this_thread::sleep_for(20ms);
        if (fail) throw std::runtime_error("could not read /dev/ttyUSB0: device vanished");
    };
    auto s = wall_scheduler(f, {raw_pid("A")});
    auto messages = std::make_shared<CollectMessages>();
    s->set_messages(messages);
    std::mutex m;
    std::vector<std::string> heard;
    s->set_failure_listener([&](const std::string& msg) {
        std::lock_guard lk(m);
        heard.push_back(msg);
    });
    s->subscribe("A", 50);
    ::testing::internal::CaptureStderr();
    s->start();
    for (int i = 0; i < 400 && !in_read; ++i) std::this_thread::sleep_for(5ms);
    // A job queued behind the failing read.
    auto waiting = std::make_shared<OneOff>();
    waiting->steps.push_back([] { return std::any(1); });
    fail = true;
    s->post(waiting);
    ASSERT_TRUE(waiting->done.wait_for(5.0));
    // The listener is told last, once everything else is settled.
    auto told = [&] {
        std::lock_guard lk(m);
        return !heard.empty();
    };
    for (int i = 0; i < 400 && !told(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(s->running());
    EXPECT_EQ(s->error().value_or(""), "could not read /dev/ttyUSB0: device vanished");
    {
        std::lock_guard lk(m);
        EXPECT_EQ(heard, std::vector<std::string>{"could not read /dev/ttyUSB0: device vanished"});
    }
    // The message goes to the sink, never straight to standard error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(messages->take(),
              (std::vector<Message>{{MessageLevel::error, "could not read /dev/ttyUSB0: device vanished"}}));
    auto t0 = std::chrono::steady_clock::now();
    try {
        s->run_oneoff([] { return std::any(1); }, 5.0);
        ADD_FAILURE() << "the job ran";
    } catch (const OneOffTimeout&) {
        ADD_FAILURE() << "waited for the time-out";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Polling stopped: could not read /dev/ttyUSB0: device vanished");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    s->stop();
}

// A job of several steps: polls run between its steps, its `then` hears
// every result, and a stop fails the jobs still queued as cancelled.
TEST(PollingThread, StepsOfAJobLetPollsRunBetween) {
    SchedFixture f;
    f.link->answers = {{"A", Bytes{0, 1}}};
    // Each read outlasts the 1 ms period, so A is due at every tick.
    std::atomic<int> read_ms{2};
    f.link->on_read = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(read_ms.load())); };
    auto s = wall_scheduler(f, {raw_pid("A")});
    s->subscribe("A", 1000);
    s->start();
    std::mutex m;
    std::vector<std::size_t> polls_seen;
    auto job = std::make_shared<OneOff>();
    for (int i = 0; i < 3; ++i)
        job->steps.push_back([&] {
            std::lock_guard lk(m);
            polls_seen.push_back(f.store->channel("A").series().size());
            return std::any(static_cast<int>(polls_seen.size()));
        });
    std::vector<int> results;
    job->then = [&](OneOff& j) {
        for (auto& r : j.results) results.push_back(std::any_cast<int>(r));
    };
    s->post(job);
    ASSERT_TRUE(job->done.wait_for(5.0));
    EXPECT_FALSE(job->error);
    EXPECT_EQ(results, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(polls_seen.size(), 3u);
    EXPECT_LT(polls_seen[0], polls_seen[1]);
    EXPECT_LT(polls_seen[1], polls_seen[2]);

    // A stop while a job waits behind a slow read: the interrupt runs, the
    // job fails as cancelled.
    read_ms = 100;
    std::this_thread::sleep_for(120ms);
    auto queued = std::make_shared<OneOff>();
    queued->steps.push_back([] { return std::any(); });
    std::atomic<bool> interrupted{false};
    s->post(queued);
    s->stop([&] { interrupted = true; });
    EXPECT_TRUE(interrupted);
    ASSERT_TRUE(queued->done.is_set());
    if (queued->error) {
        EXPECT_THROW(std::rethrow_exception(queued->error), Cancelled);
    }
}

TEST(PollingThread, OneOffTimesOutBehindLongTickAndStillRunsLater) {
    SchedFixture f;
    std::atomic<bool> slow{true};
    f.link->on_read = [&] {
        if (slow) std::this_thread::sleep_for(150ms);
    };
    auto s = wall_scheduler(f, {raw_pid("A")});
    s->subscribe("A", 100);
    s->start();
    std::this_thread::sleep_for(20ms);  // the thread is inside a slow read
    std::atomic<bool> ran{false};
    EXPECT_THROW(s->run_oneoff([&] { ran = true; return std::any(); }, 0.01), OneOffTimeout);
    slow = false;
    for (int i = 0; i < 200 && !ran; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(ran);
    s->stop();
}

TEST(PollingThread, LateThreadNeverOverlapsTheControllersLinkUse) {
    SchedFixture f;
    f.link->on_read = [] { std::this_thread::sleep_for(400ms); };
    auto s = wall_scheduler(f, {raw_pid("A")}, 0.1);
    s->subscribe("A", 5);
    s->start();
    std::this_thread::sleep_for(50ms);
    s->stop();  // gives up after 0.1 s while the read is still going
    {
        // The wait for the link is bounded: a read that outlasts it leaves
        // the lock unowned instead of holding the caller.
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(s->lock_link(0.02).owns_lock());
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 300ms);
        auto lk = s->lock_link(2.0);  // waits for the read in progress
        ASSERT_TRUE(lk.owns_lock());
        f.link->hang_up();
    }
    s.reset();  // the late thread keeps what it needs alive
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(f.link->overlapped);
}

// A stop() that gave up on a thread stuck in a read, then start(): once the
// read returns, the old thread ends, and only the new one polls.
TEST(PollingThread, StartAfterAStopThatGaveUpLeavesOneThreadPolling) {
    SchedFixture f;
    f.link->answers["A"] = Bytes{0, 1};
    std::atomic<bool> first{true}, slow_done{false};
    std::mutex m;
    std::set<std::thread::id> later_readers;
    f.link->on_read = [&] {
        if (first.exchange(false)) {
            std::this_thread::sleep_for(400ms);
            slow_done = true;
            return;
        }
        if (!slow_done) return;
        std::lock_guard lk(m);
        later_readers.insert(std::this_thread::get_id());
    };
    auto s = wall_scheduler(f, {raw_pid("A")}, 0.1);
    s->subscribe("A", 100);
    s->start();
    for (int i = 0; i < 400 && first; ++i) std::this_thread::sleep_for(5ms);
    s->stop();  // gives up after 0.1 s: the read goes on
    s->start();
    for (int i = 0; i < 400 && !slow_done; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms);  // long enough for both to poll, if both did
    // The old thread's end is not the new one's: polling still runs, so a
    // further start() starts nothing, and jobs go to the polling thread.
    EXPECT_TRUE(s->running());
    s->start();
    std::thread::id ran_on;
    s->run_oneoff([&] { ran_on = std::this_thread::get_id(); return std::any(); }, 5.0);
    EXPECT_NE(ran_on, std::this_thread::get_id());
    std::this_thread::sleep_for(100ms);
    s->stop();
    std::lock_guard lk(m);
    EXPECT_EQ(later_readers.size(), 1u);
    EXPECT_FALSE(s->error());
}

TEST(PollingThread, SleepsUntilTheNextDueTime) {
    // Two signals at 2 Hz for half a second: a few wake-ups, not a spin
    // (which wakes a hundred times in that time). A busy machine only
    // makes them fewer.
    SchedFixture f;
    auto s = f.make({raw_pid("A"), raw_pid("B")});
    f.link->answers["A"] = Bytes{0, 1};
    f.link->answers["B"] = Bytes{0, 2};
    s->subscribe("A", 2);
    s->subscribe("B", 2);
    s->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    s->stop();
    EXPECT_GE(f.link->reads.load(), 2);
    EXPECT_LT(s->wakeups(), 13u);  // under 25 a second
}
