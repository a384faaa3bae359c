// The session's work off the controlling thread: a connect on a worker with
// progress and cancel, and a disconnect that releases the port in the
// background. Against the fake adapter on a pseudo-terminal where the serial
// link matters. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "acquisition/one_shot_event.hpp"
#include "app/session.hpp"
#include "session_fixture.hpp"

using namespace app_testing;
using app::ConnectRequest;
using app::Session;
using app::State;

namespace {

// What a worker reported, read by the test thread.
struct Heard {
    std::mutex m;
    std::vector<std::string> steps;
    OneShotEvent done;
    StepReport progress() {
        return [this](const std::string& s) {
            std::lock_guard lk(m);
            steps.push_back(s);
        };
    }
    std::function<void()> finished() {
        return [this] { done.set(); };
    }
    std::vector<std::string> copy() {
        std::lock_guard lk(m);
        return steps;
    }
};

}  // namespace

// A silent adapter: the worker reports each rate it tries; a cancel after
// 1 s ends the attempt within half a second with the port closed. A stop
// during a second attempt (the window closing) returns as fast.
TEST(SessionConnect, SilentAdapterCancelledThenClosedWhileConnecting) {
    FakeAdapter fake;
    fake.otherwise([](const std::string&) { return Reply::none(); });
    Session s(one_signal());
    for (bool by_stop : {false, true}) {
        SCOPED_TRACE(by_stop ? "stop" : "cancel");
        Heard heard;
        s.begin_connect(ConnectRequest{fake.path()}, heard.progress(), heard.finished());
        EXPECT_EQ(s.state(), State::connecting);
        EXPECT_FALSE(s.is_connected());
        ASSERT_TRUE(wait_until([&] { return heard.copy().size() >= 2; }));  // the search has begun
        EXPECT_TRUE(fake.port_open());
        if (!by_stop) std::this_thread::sleep_for(700ms);
        EXPECT_FALSE(s.connect_finished());
        auto t0 = Steady::now();
        if (by_stop) {
            s.stop();
            EXPECT_LT(seconds_since(t0), 0.5);
            EXPECT_TRUE(heard.done.is_set());
        } else {
            s.cancel();
            ASSERT_TRUE(heard.done.wait_for(0.5));
            EXPECT_LT(seconds_since(t0), 0.5);
            EXPECT_TRUE(s.connect_finished());
            EXPECT_THROW(s.finish_connect(), Cancelled);
        }
        EXPECT_FALSE(fake.port_open());
        EXPECT_EQ(s.state(), State::disconnected);
        auto steps = heard.copy();
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps[0], "opening " + fake.path());
        EXPECT_EQ(steps[1], "looking for the adapter at 38400 baud");
        EXPECT_EQ(steps.back().rfind("looking for the adapter at ", 0), 0u) << steps.back();
    }
}

// The rate search through the session, the status it leads to, and a typed
// rate: an adapter at 9600 with no vehicle behind it stays a connection
// that says so; a typed 9600 skips the search.
TEST(SessionConnect, FindsTheRateAndSaysWhetherTheVehicleAnswered) {
    FakeAdapter fake;
    fake.baud = 9600;
    struct Case {
        int baud;
        bool vehicle;
        std::string status;
        std::vector<int> first_rates;
    } cases[] = {
        {AUTO_BAUD, false,
         "The vehicle did not answer (UNABLE TO CONNECT) \u2014 is the ignition on?  (ELM327 at 9600 baud)",
         {38400, 38400, 9600}},
        {9600, true,
         "Connected (ELM327 at 9600 baud)  protocol A6  (ECU answered)  batched requests, answer count in frames",
         {9600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        answer_setup(fake, c.vehicle);
        const auto before = fake.rates().size();
        Session s(one_signal());
        Heard heard;
        EXPECT_EQ(s.connect(ConnectRequest{fake.path(), c.baud}, heard.progress()), c.vehicle);
        EXPECT_EQ(s.state(), State::connected);
        EXPECT_EQ(s.status_text(), c.status);
        EXPECT_EQ(s.connection()->baud, 9600);
        auto rates = fake.rates();
        rates.erase(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(before));
        rates.resize(c.first_rates.size());
        EXPECT_EQ(rates, c.first_rates);
        // A vehicle that answered is asked which signals it supports.
        EXPECT_EQ(heard.copy().back(), c.vehicle ? "asking which signals the vehicle supports"
                                                 : "searching for the vehicle's protocol");
        s.stop();
    }
}

// An adapter that stops reading while polling runs (a stalled USB clone):
// closing returns within a second, and so does a disconnect; the next
// connect, to the simulated truck, works at once.
TEST(SessionPolling, WedgedPortHoldsNeitherStopNorTheNextConnect) {
    for (bool wait_for_port : {true, false}) {
        SCOPED_TRACE(wait_for_port ? "close" : "disconnect");
        FakeAdapter fake;
        answer_setup(fake);
        Session s(one_signal());
        s.connect(ConnectRequest{fake.path(), 38400});
        s.subscribe("ECT");
        s.start();
        ASSERT_TRUE(wait_until([&] { return s.captures().store().channel("ECT").series().size() >= 2; }));
        fake.stall();
        std::this_thread::sleep_for(150ms);  // the polling thread now waits on a write that goes nowhere
        auto t0 = Steady::now();
        s.stop(wait_for_port);
        EXPECT_LT(seconds_since(t0), 1.0);
        EXPECT_EQ(s.state(), State::disconnected);
        t0 = Steady::now();
        ASSERT_TRUE(s.connect(ConnectRequest{std::nullopt, AUTO_BAUD, true}));
        EXPECT_LT(seconds_since(t0), 1.0);
        s.stop();
    }
}

// A disconnect that does not wait for the port: turning fast timing off on
// a slow adapter and closing happen on a thread of their own; the next
// connect waits for them, so the two never share the port.
TEST(SessionConnect, DisconnectReleasesThePortInTheBackground) {
    FakeAdapter fake;
    answer_setup(fake);
    fake.on("ATAT1", Reply::raw("OK\r\r>", 0.4));
    Session s(one_signal());
    s.connect(ConnectRequest{fake.path(), 38400});
    s.start();
    auto t0 = Steady::now();
    s.stop(false);
    EXPECT_LT(seconds_since(t0), 0.3);
    EXPECT_EQ(s.state(), State::disconnected);
    const auto before = fake.received().size();
    ASSERT_TRUE(s.connect(ConnectRequest{fake.path(), 38400}));
    auto after = fake.received();
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before));
    // The release (its slow ATAT1 included) ended before the reset of the new connect.
    ASSERT_GE(after.size(), 2u);
    auto atz = std::find(after.begin(), after.end(), "ATZ");
    EXPECT_EQ(std::find(atz, after.end(), "ATST32"), after.end());
    EXPECT_NE(std::find(fake.received().begin(), fake.received().end(), "ATST32"), fake.received().end());
    s.stop();
    EXPECT_FALSE(fake.port_open());
}

// At connect the supported-PID bitmaps are read on the worker, as a step of
// their own; a vehicle slow to answer them can be given up on like any
// other step.
TEST(SessionConnect, SupportedPidsAreAStepOfTheWorkerThatCanBeCancelled) {
    FakeAdapter fake;
    answer_setup(fake);  // 0100 marks 0120 as the next bitmap, from one ECU: asked for with that count
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "answered");
        fake.on("01201", cancel ? Reply::raw("41 20 80 00 00 00\r\r>", 3.0) : Reply::lines({"41 20 80 00 00 00"}));
        const int asked = fake.count("01201");
        Session s(one_signal());
        Heard heard;
        s.begin_connect(ConnectRequest{fake.path(), 38400}, heard.progress(), heard.finished());
        if (cancel) {
            ASSERT_TRUE(wait_until([&] { return fake.count("01201") > asked; }));
            std::this_thread::sleep_for(200ms);
            auto t0 = Steady::now();
            s.cancel();
            ASSERT_TRUE(heard.done.wait_for(0.5));
            EXPECT_LT(seconds_since(t0), 0.5);
            EXPECT_THROW(s.finish_connect(), Cancelled);
            EXPECT_FALSE(s.supported_pids());
            EXPECT_FALSE(fake.port_open());
        } else {
            ASSERT_TRUE(heard.done.wait_for(5.0));
            EXPECT_TRUE(s.finish_connect());
            // 0100's bitmap (BE 3E B8 11) and 0120's first bit.
            EXPECT_EQ(s.supported_pids(), (PidSet{0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                                                  0x11, 0x13, 0x14, 0x15, 0x1C, 0x20, 0x21}));
        }
        EXPECT_EQ(heard.copy().back(), "asking which signals the vehicle supports");
        s.stop();
    }
}

