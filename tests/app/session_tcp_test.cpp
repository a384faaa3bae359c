// A session with a Wi-Fi adapter: the fake vehicle behind a local TCP
// socket, connected from a worker thread as the window does it, polled by
// the real polling thread; the adapter closing the connection mid-poll, a
// refused address, and Cancel while the adapter stays silent. Run under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "acquisition/one_shot_event.hpp"
#include "app/session.hpp"
#include "fakes/fake_vehicle.hpp"
#include "fakes/silent_listener.hpp"
#include "session_fixture.hpp"

using namespace app_testing;
using app::ConnectRequest;
using app::Session;
using app::State;

namespace {

Profile engine_signals() {
    Profile prof = truck_with_rpm();
    Pid speed{"SPEED", "Vehicle speed"};
    speed.mode = "01";
    speed.pid = "0D";
    speed.nbytes = 1;
    speed.decode = [](std::span<const Number> b) -> std::optional<Number> {
        if (b.empty()) return std::nullopt;
        return b[0];
    };
    prof.pids.push_back(speed);
    return prof;
}

}  // namespace

// Connect on a worker, poll three mode 01 signals batched, then the adapter
// closes the connection: polling stops with that news, as for a vanished
// serial adapter.
TEST(SessionTcp, PollsThenReportsTheClosedConnection) {
    FakeVehicle car(OverTcp{}, {.closing_wait = 0.02}, {engine_ecu(0.002)});
    Session s(engine_signals());
    OneShotEvent done;
    std::vector<std::string> steps;
    s.begin_connect(ConnectRequest{car.path(), 38400}, [&](const std::string& step) { steps.push_back(step); },
                    [&] { done.set(); });
    ASSERT_TRUE(wait_until([&] { return s.connect_finished(); }, 8000ms));
    ASSERT_TRUE(s.finish_connect());
    EXPECT_EQ(steps.at(1), "connecting to " + car.path());
    EXPECT_EQ(s.connection()->baud, std::nullopt);
    EXPECT_EQ(s.status_text().rfind("Connected (ELM327)  protocol", 0), 0u) << s.status_text();
    std::string failed;
    std::mutex failed_m;
    s.set_polling_failed_listener([&](const std::string& m) {
        std::lock_guard lk(failed_m);
        failed = m;
    });
    s.start();
    for (const char* key : {"ECT", "RPM", "SPEED"}) s.subscribe(key);
    ASSERT_TRUE(wait_until([&] {
        for (const char* key : {"ECT", "RPM", "SPEED"})
            if (!s.captures().store().latest(key)) return false;
        return true;
    }));
    auto sent = car.obd_requests();
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& r) { return r.size() > 6 && r.starts_with("01"); }))
        << "no batched request";

    car.adapter().vanish();
    ASSERT_TRUE(wait_until([&] { return s.state() == State::polling_failed; }));
    EXPECT_EQ(s.polling_error(), "the adapter closed the connection");
    std::lock_guard lk(failed_m);
    EXPECT_EQ(failed, "the adapter closed the connection");
}

// A refused address fails at once naming it; Cancel while a listening
// socket stays silent ends the connect at once, and the session is free to
// connect again.
TEST(SessionTcp, RefusedAndCancelled) {
    std::string refused;
    {
        obdcore::testing::SilentListener gone;
        refused = gone.address();
    }
    Session s(truck());
    try {
        s.connect(ConnectRequest{refused});
        ADD_FAILURE() << "connected";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "No adapter at " + refused + ": connection refused");
    }
    EXPECT_EQ(s.state(), State::disconnected);

    obdcore::testing::SilentListener silent;
    s.begin_connect(ConnectRequest{silent.address()}, {}, {});
    std::this_thread::sleep_for(200ms);
    s.cancel();
    ASSERT_TRUE(wait_until([&] { return s.connect_finished(); }, 1000ms));
    EXPECT_THROW(s.finish_connect(), Cancelled);
    EXPECT_EQ(s.state(), State::disconnected);
}
