// The diagnostics service: trouble codes, readiness, freeze frame and
// vehicle information read here and now, and as background jobs of the
// polling thread with polls between their requests, given up on at once and
// failing at once when polling has ended. Against scripted links, the
// simulated truck and the fake adapter on a pseudo-terminal. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>

#include "acquisition/one_shot_event.hpp"
#include "app/diagnostics.hpp"
#include "app/session.hpp"
#include "session_fixture.hpp"

using namespace app_testing;
using app::ConnectRequest;
using app::Session;
using app::State;

// Without a link every read says so: here and now it throws, in the
// background it is the job's outcome.
TEST(Diagnostics, NotConnected) {
    Session c(truck());
    app::Diagnostics diagnostics(c);
    for (auto op : {+[](app::Diagnostics& d) { d.read_dtcs(); }, +[](app::Diagnostics& d) { d.clear_dtcs(); }}) {
        try {
            op(diagnostics);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "not connected");
        }
    }
    int outcomes = 0;
    diagnostics.read_codes_report_async([&](app::Outcome<app::CodesReport> o) {
        ++outcomes;
        EXPECT_THROW(o.get(), std::runtime_error);
    });
    EXPECT_EQ(outcomes, 1);
}

// A service without a usable answer fails the whole read, naming the
// service: "no codes" is never said for it.
TEST(Diagnostics, ReadErrorsNameTheService) {
    Session c(truck());
    auto link = std::make_shared<ModalLink>();
    link->pending_fails = true;
    c.set_link_factory([&](const std::optional<std::string>&, int) { return link; });
    c.connect(ConnectRequest{"/dev/ttyUSB0"});
    try {
        app::Diagnostics(c).read_dtcs();
        FAIL() << "no error";
    } catch (const ReadError& e) {
        EXPECT_STREQ(e.what(), "pending codes: no answer to request 07 within 5.0 s");
    }
    c.stop();
}

// The frame's bytes go through the profile's formulas, in profile order,
// for the supported signals only; the readiness and vehicle information
// reads come back as the core decodes them.
TEST(Diagnostics, FreezeFrameReadsThroughTheProfile) {
    Session c(truck_with_rpm());
    auto link = std::make_shared<FakeLink>();
    link->replies = {{"0100", {"41 00 08 10 00 00"}},  // 05 and 0C
                     {"020200", {"42 02 00 01 48"}},
                     {"020500", {"42 05 00 50"}},
                     {"020C00", {"42 0C 00 02 D0"}},
                     {"0101", {"41 01 81 0F 89 80"}},
                     {"0902", {"49 02 01 41 42 43"}}};
    c.set_link_factory([&](const std::optional<std::string>&, int) { return link; });
    ASSERT_TRUE(c.connect(ConnectRequest{"/dev/ttyUSB0"}));
    c.start();  // the reads run as jobs on the polling thread

    app::Diagnostics diagnostics(c);
    app::FreezeFrame f = diagnostics.read_freeze_frame();
    EXPECT_TRUE(f.answered);
    EXPECT_EQ(f.code, "P0148");
    ASSERT_EQ(f.values.size(), 2u);
    EXPECT_EQ(f.values[0].key, "ECT");
    EXPECT_EQ(f.values[0].value, Number(40));
    EXPECT_EQ(f.values[1].key, "RPM");
    EXPECT_EQ(f.values[1].value, Number(180.0));

    auto r = diagnostics.read_readiness();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->compression);
    auto info = diagnostics.read_vehicle_info();
    EXPECT_EQ(info.vin, "ABC");
    EXPECT_EQ(info.supported, (PidSet{0x05, 0x0C}));

    link->replies["020200"] = {"42 02 00 00 00"};
    f = diagnostics.read_freeze_frame();
    EXPECT_TRUE(f.answered);
    EXPECT_FALSE(f.code);
    EXPECT_TRUE(f.values.empty());
    c.stop();
    EXPECT_FALSE(link->overlapped);
}

namespace {

// A link that logs, in order, the polls and the requests of background
// reads, each request taking a few milliseconds.
struct LoggingLink : FakeLink {
    std::mutex log_m;
    std::vector<std::string> log;
    std::set<std::string> failing;  // queries that throw
    LoggingLink() {
        on_read = [this] { note("poll"); };
    }
    void note(const std::string& what) {
        std::lock_guard lk(log_m);
        log.push_back(what);
    }
    std::vector<std::string> copy() {
        std::lock_guard lk(log_m);
        return log;
    }
    Response query(const std::string& request, double timeout, int single_frames) override {
        if (request == "0100") return FakeLink::query(request, timeout, single_frames);  // at connect
        note(request);
        std::this_thread::sleep_for(10ms);
        if (failing.count(request)) throw std::runtime_error("could not read /dev/ttyUSB0: Input/output error");
        return FakeLink::query(request, timeout, single_frames);
    }
    std::vector<TroubleCode> read_dtcs(const std::string& mode, int svc, double timeout) override {
        note(mode);
        std::this_thread::sleep_for(10ms);
        return FakeLink::read_dtcs(mode, svc, timeout);
    }
};

template <class T>
app::Outcome<T> wait_for(const std::function<std::shared_ptr<app::Task>(app::Done<T>)>& start) {
    OneShotEvent ended;
    app::Outcome<T> out;
    start([&](app::Outcome<T> o) {
        out = std::move(o);
        ended.set();
    });
    EXPECT_TRUE(ended.wait_for(10.0));
    return out;
}

}  // namespace

// Polling that ends on an error moves the session to its failed state at
// once, told by the thread; trouble-code work then fails at once with the
// polling error.
TEST(DiagnosticsInTheBackground, EndOnAnErrorIsReportedAndCodesSaySoAtOnce) {
    Session s(one_signal());
    app::Diagnostics diagnostics(s);
    auto link = std::make_shared<FakeLink>();
    std::atomic<bool> vanished{false};
    link->on_read = [&] {
        if (vanished) throw std::runtime_error("could not read /dev/ttyUSB0: Input/output error");
    };
    s.set_link_factory([&](const std::optional<std::string>&, int) { return link; });
    OneShotEvent told;
    std::string message;
    s.set_polling_failed_listener([&](const std::string& m) {
        message = m;
        told.set();
    });
    s.connect(ConnectRequest{"/dev/ttyUSB0"});
    s.subscribe("ECT");
    s.start();
    ASSERT_TRUE(wait_until([&] { return link->reads > 2; }));
    vanished = true;
    ASSERT_TRUE(told.wait_for(5.0));
    EXPECT_EQ(message, "could not read /dev/ttyUSB0: Input/output error");
    EXPECT_EQ(s.state(), State::polling_failed);
    EXPECT_EQ(s.polling_error(), message);

    const std::string want = "Polling stopped: could not read /dev/ttyUSB0: Input/output error";
    auto t0 = Steady::now();
    std::optional<app::Outcome<app::Codes>> read;
    std::optional<app::Outcome<bool>> cleared;
    diagnostics.read_dtcs_async([&](app::Outcome<app::Codes> o) { read = std::move(o); });
    diagnostics.clear_dtcs_async([&](app::Outcome<bool> o) { cleared = std::move(o); });
    ASSERT_TRUE(read && cleared);  // answered before returning
    for (const std::exception_ptr& e : {read->error, cleared->error}) {
        try {
            std::rethrow_exception(e);
        } catch (const std::runtime_error& err) {
            EXPECT_EQ(err.what(), want);
        }
    }
    try {
        diagnostics.read_dtcs();
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), want);
    }
    EXPECT_LT(seconds_since(t0), 0.5);
    s.stop();
    EXPECT_EQ(s.state(), State::disconnected);
}

// A code read runs as jobs of the polling thread; an answer that takes long
// is given up on within half a second and polling goes on; a stop during a
// read ends it just as fast.
TEST(DiagnosticsInTheBackground, SlowCodeReadCancelledWhilePollingGoesOn) {
    FakeAdapter fake;
    answer_setup(fake);
    fake.on("03", Reply::raw("43 01 01 48\r\r>", 1.0));
    Session s(one_signal());
    app::Diagnostics diagnostics(s);
    s.connect(ConnectRequest{fake.path(), 38400});
    s.subscribe("ECT");
    s.start();
    ASSERT_TRUE(wait_until([&] { return s.captures().store().channel("ECT").series().size() >= 2; }));

    for (bool by_stop : {false, true}) {
        SCOPED_TRACE(by_stop ? "stop" : "cancel");
        OneShotEvent ended;
        app::Outcome<app::Codes> outcome;
        Steady::time_point ended_at;
        auto task = diagnostics.read_dtcs_async([&](app::Outcome<app::Codes> o) {
            outcome = std::move(o);
            ended_at = Steady::now();
            ended.set();
        });
        ASSERT_TRUE(wait_until([&] { return fake.count("03") == (by_stop ? 2 : 1); }));
        std::this_thread::sleep_for(200ms);
        auto t0 = Steady::now();
        if (by_stop) {
            s.stop();  // then turns fast timing off, with short waits
            EXPECT_LT(seconds_since(t0), 1.5);
        } else {
            task->cancel();
        }
        ASSERT_TRUE(ended.wait_for(2.0));
        EXPECT_LT(std::chrono::duration<double>(ended_at - t0).count(), 0.5);
        EXPECT_TRUE(outcome.cancelled());
        if (!by_stop) {
            EXPECT_EQ(s.state(), State::polling);
            // Polling goes on once the adapter answers again.
            const auto n = s.captures().store().channel("ECT").series().size();
            EXPECT_TRUE(wait_until([&] {
                auto latest = s.captures().store().channel("ECT").series();
                return latest.size() > n + 1 && latest.back().v;
            }));
        }
    }
    EXPECT_EQ(s.state(), State::disconnected);
    EXPECT_FALSE(fake.port_open());
}

// Against the simulated truck: an asynchronous read and clear end with
// their values, on the polling thread.
TEST(DiagnosticsInTheBackground, CodesInTheBackgroundFromTheSimulatedTruck) {
    Session s;
    app::Diagnostics diagnostics(s);
    s.connect(ConnectRequest{std::nullopt, AUTO_BAUD, true});
    s.subscribe("ICP");
    s.start();
    OneShotEvent cleared_event, read_event;
    app::Outcome<bool> cleared;
    app::Outcome<app::Codes> read;
    diagnostics.clear_dtcs_async([&](app::Outcome<bool> o) {
        cleared = std::move(o);
        cleared_event.set();
    });
    ASSERT_TRUE(cleared_event.wait_for(5.0));
    EXPECT_TRUE(cleared.get());
    diagnostics.read_dtcs_async([&](app::Outcome<app::Codes> r) {
        read = std::move(r);
        read_event.set();
    });
    ASSERT_TRUE(read_event.wait_for(5.0));
    EXPECT_EQ(*read.get().find("stored"), (std::vector<TroubleCode>{{"P0148", "engine"}}));
    EXPECT_FALSE(read.cancelled());
    s.stop();
}

// Read Codes in the background: the readiness, the three kinds of code and
// the freeze frame, each request a step of its own with polls between
// them. A readiness or freeze frame that fails is "not reported", and the
// codes still come.
TEST(DiagnosticsInTheBackground, CodesReportReadsInStepsWithPollsBetween) {
    Profile prof = one_signal();
    prof.pids[0].hz = Number(500);  // due again before every step
    Session s(prof);
    app::Diagnostics diagnostics(s);
    auto link = std::make_shared<LoggingLink>();
    link->answers["05"] = Bytes{0x7A};
    link->replies = {{"0100", {"41 00 08 00 00 00"}},  // PID 05 only
                     {"0101", {"41 01 81 07 65 04"}},
                     {"020200", {"42 02 00 01 48"}},
                     {"020500", {"42 05 00 50"}}};
    s.set_link_factory([&](const std::optional<std::string>&, int) { return link; });
    ASSERT_TRUE(s.connect(ConnectRequest{"/dev/ttyUSB0"}));
    s.subscribe("ECT");
    s.start();
    ASSERT_TRUE(wait_until([&] { return !link->copy().empty(); }));

    auto report = wait_for<app::CodesReport>([&](auto done) { return diagnostics.read_codes_report_async(done); }).get();
    ASSERT_TRUE(report.readiness);
    EXPECT_TRUE(report.readiness->mil_on);
    EXPECT_EQ(*report.codes.find("stored"), (std::vector<TroubleCode>{{"P0148", "engine"}}));
    EXPECT_EQ(report.frame.code, "P0148");
    ASSERT_EQ(report.frame.values.size(), 1u);
    EXPECT_EQ(report.frame.values[0].value, Number(40));

    std::vector<std::string> steps;
    std::size_t polls_between = 0;
    bool polled = true;
    for (const auto& e : link->copy()) {
        if (e == "poll") {
            polled = true;
            continue;
        }
        if (!steps.empty() && polled) ++polls_between;
        steps.push_back(e);
        polled = false;
    }
    // The frame holds no bitmap of its own (020000): every wanted PID is asked.
    EXPECT_EQ(steps, (std::vector<std::string>{"0101", "0141", "03", "07", "0A", "020200", "020000", "020500"}));
    EXPECT_EQ(polls_between, steps.size() - 1);

    link->failing = {"0101", "020200"};
    report = wait_for<app::CodesReport>([&](auto done) { return diagnostics.read_codes_report_async(done); }).get();
    EXPECT_FALSE(report.readiness);
    EXPECT_FALSE(report.frame.answered);
    EXPECT_EQ(*report.codes.find("stored"), (std::vector<TroubleCode>{{"P0148", "engine"}}));
    EXPECT_EQ(s.state(), State::polling);
    s.stop();
}

// A slow answer to a freeze-frame or vehicle information request is given
// up on within half a second, and polling goes on.
TEST(DiagnosticsInTheBackground, SlowVehicleReadsCancelledWhilePollingGoesOn) {
    FakeAdapter fake;
    answer_setup(fake);
    fake.on("ATH1", Reply::lines({"?"}));  // codes read without headers
    fake.on("03", Reply::lines({"43 00"}));
    fake.on("07", Reply::lines({"47 00"}));
    fake.on("0A", Reply::lines({"4A 00"}));
    fake.on("020200", Reply::raw("42 02 00 01 48\r\r>", 1.0));
    fake.on("0902", Reply::raw("49 02 01 41 42 43\r\r>", 1.0));
    Session s(one_signal());
    app::Diagnostics diagnostics(s);
    s.connect(ConnectRequest{fake.path(), 38400});
    s.subscribe("ECT");
    s.start();
    for (const char* slow : {"020200", "0902"}) {
        SCOPED_TRACE(slow);
        OneShotEvent ended;
        bool cancelled = false;
        Steady::time_point ended_at;
        auto note = [&](const auto& o) {
            cancelled = o.cancelled();
            ended_at = Steady::now();
            ended.set();
        };
        std::shared_ptr<app::Task> task;
        if (std::string(slow) == "0902")
            task = diagnostics.read_vehicle_info_async([&](app::Outcome<VehicleInfo> o) { note(o); });
        else
            task = diagnostics.read_codes_report_async([&](app::Outcome<app::CodesReport> o) { note(o); });
        ASSERT_TRUE(wait_until([&] { return fake.count(slow) > 0; }));
        std::this_thread::sleep_for(200ms);
        auto t0 = Steady::now();
        task->cancel();
        ASSERT_TRUE(ended.wait_for(2.0));
        EXPECT_LT(std::chrono::duration<double>(ended_at - t0).count(), 0.5);
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(s.state(), State::polling);
        const auto n = s.captures().store().channel("ECT").series().size();
        EXPECT_TRUE(wait_until([&] {
            auto latest = s.captures().store().channel("ECT").series();
            return latest.size() > n + 1 && latest.back().v;
        }));
    }
    s.stop();
}
