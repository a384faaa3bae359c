// The session against the simulated truck and scripted links, with the
// real polling thread. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "app/diagnostics.hpp"
#include "app/session.hpp"
#include "capture/replay.hpp"
#include "capture/text.hpp"
#include "fakes/temp_dir.hpp"
#include "profile/files.hpp"
#include "session_fixture.hpp"

using namespace app_testing;
using app::ConnectRequest;
using app::Session;
using app::State;

namespace {

// A scripted link that can fail where a real adapter fails and counts closes.
struct ScriptedLink : FakeLink {
    bool connect_throws = false;
    std::atomic<int> closes{0};
    bool connect() override {
        if (connect_throws) throw std::runtime_error("could not open /dev/ttyUSB0: Input/output error");
        return false;
    }
    void close() noexcept override { ++closes; }
};

}  // namespace

// A signal's rate comes from its profile's "hz"; without one, and for a key
// the profile lacks, it is 2 reads a second.
TEST(Session, RatesComeFromTheProfile) {
    Profile prof = truck();
    prof.pids[0].hz = Number(5);
    prof.pids[1].hz = Number(0.5);
    Session s(prof);
    const std::pair<const char*, double> cases[] = {{"ICP", 5}, {"FICM_M", 0.5}, {"ECT", 2}, {"icp", 2}, {"", 2}};
    for (const auto& [key, hz] : cases) EXPECT_EQ(s.hz_for(key), hz) << key;
}

TEST(Session, NothingConnected) {
    Session c(truck());
    c.subscribe("ICP");
    EXPECT_TRUE(c.subscribed().empty());
    EXPECT_EQ(c.captures().now(), 0.0);
    c.stop();
    EXPECT_EQ(c.state(), State::disconnected);
    EXPECT_FALSE(c.polling_error());
    EXPECT_EQ(c.status_text(), "");
}

// About a second against the simulated truck with the real polling thread
// and the shipped default profile.
TEST(Session, PollsTheSimulatedTruck) {
    TempDir d;
    Session c;
    ASSERT_TRUE(c.connect(ConnectRequest{std::nullopt, 38400, true}));
    EXPECT_EQ(c.state(), State::connected);  // ready, not polling until start()
    EXPECT_EQ(c.connection()->protocol, "A6");
    // The simulated truck has no adapter: nothing to say of how requests go.
    EXPECT_EQ(c.status_text(), "Connected (MOCK)  protocol A6  (ECU answered)");
    for (const char* key : {"ICP", "FICM_M", "ECT"}) c.subscribe(key);
    EXPECT_EQ(c.subscribed(), (std::set<std::string>{"ICP", "FICM_M", "ECT"}));
    c.unsubscribe("FICM_M");
    c.subscribe("FICM_M");

    std::string rec = d.file("run.csv");
    c.captures().record(rec);
    auto started = std::chrono::steady_clock::now();
    c.start();
    EXPECT_EQ(c.state(), State::polling);

    // Trouble codes while polling: the jobs run on the polling thread.
    app::Diagnostics diagnostics(c);
    auto codes = diagnostics.read_dtcs();
    // The truck was built before permanent codes: that kind is left out.
    EXPECT_EQ(codes.keys(), (std::vector<std::string>{"stored", "pending"}));
    EXPECT_FALSE(app::is_supported(codes, "permanent"));
    EXPECT_EQ(*codes.find("stored"), (std::vector<TroubleCode>{{"P0148", "engine"}}));
    EXPECT_TRUE(codes.find("pending")->empty());
    EXPECT_TRUE(diagnostics.clear_dtcs());

    std::this_thread::sleep_until(started + 1000ms);
    c.captures().stop_record();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    auto icp = c.captures().store().channel("ICP").series();
    auto ect = c.captures().store().channel("ECT").series();

    // ICP rises while the simulated crank ramps.
    ASSERT_GE(icp.size(), 2u);
    for (std::size_t i = 1; i < icp.size(); ++i) EXPECT_GE(icp[i].v->to_double(), icp[i - 1].v->to_double());
    EXPECT_GT(icp.back().v->to_double(), icp.front().v->to_double());
    EXPECT_EQ(c.captures().store().latest("FICM_M")->as_real(), 48.0);
    EXPECT_TRUE(c.captures().store().latest("ECT")->identical(Number(82)));
    // Reads never exceed the rate (one per period, plus the first); the
    // lower bounds are loose for a busy machine.
    EXPECT_LE(icp.size(), seconds * 5 + 2);
    EXPECT_LE(ect.size(), seconds * 2 + 2);
    EXPECT_GE(icp.size(), 3u);
    EXPECT_GT(icp.size(), ect.size());

    // The capture holds exactly the samples pushed while it was attached.
    auto replayed = replay_csv(rec, nullptr);
    auto icp_rec = replayed->channel("ICP").series();
    ASSERT_GE(icp_rec.size(), 3u);
    ASSERT_LE(icp_rec.size(), icp.size());
    for (std::size_t i = 0; i < icp_rec.size(); ++i) EXPECT_EQ(time_text(icp_rec[i].t), time_text(icp[i].t));

    c.stop();
    EXPECT_EQ(c.state(), State::disconnected);
    EXPECT_FALSE(c.connection());
    EXPECT_TRUE(c.subscribed().empty());
    c.stop();  // a second stop finds nothing to stop
    EXPECT_EQ(c.state(), State::disconnected);
    EXPECT_FALSE(c.polling_error());
    std::size_t kept = c.captures().store().channel("ICP").series().size();
    EXPECT_GE(kept, icp.size());
    double t = c.captures().now();
    EXPECT_GT(t, 0.5);  // still counting from the same origin

    // A new connection polls into the same store.
    ASSERT_TRUE(c.connect(ConnectRequest{std::nullopt, 38400, true}));
    c.subscribe("ICP");
    c.start();
    EXPECT_TRUE(wait_until([&] { return c.captures().store().channel("ICP").series().size() > kept; }));
    c.stop();
    EXPECT_EQ(c.state(), State::disconnected);
}

TEST(Session, LoadProfileSwitchesOrKeepsTheActiveOne) {
    Session c(truck());
    c.captures().store().push("ICP", 1.0, Number(1));
    EXPECT_ANY_THROW(c.load_profile(KORVANE_TEST_DIR "/no-such-profile.json"));
    EXPECT_TRUE(c.registry().get("ECT"));
    EXPECT_FALSE(c.registry().get("BATT"));
    c.load_profile(default_profile_path());
    EXPECT_TRUE(c.registry().get("BATT"));
    EXPECT_EQ(c.dtc_database().get("P0148").desc, "Fuel Delivery Error");
    EXPECT_EQ(c.profile().path, default_profile_path());
    EXPECT_EQ(c.captures().store().keys(), std::vector<std::string>{"ICP"});  // the store is not touched
}

TEST(Session, ReadErrorEndsPollingAndIsReported) {
    Session c(truck());
    auto link = std::make_shared<FakeLink>();
    link->on_read = [] { throw std::runtime_error("could not read /dev/ttyUSB0: No such device"); };
    c.set_link_factory([&](const std::optional<std::string>& port, int baud) {
        EXPECT_EQ(port, "/dev/ttyUSB0");
        EXPECT_EQ(baud, 115200);
        return link;
    });
    EXPECT_TRUE(c.connect(ConnectRequest{"/dev/ttyUSB0", 115200}));
    c.subscribe("ICP");
    c.start();
    ASSERT_TRUE(wait_until([&] { return c.polling_error().has_value(); }));
    EXPECT_EQ(*c.polling_error(), "could not read /dev/ttyUSB0: No such device");
    EXPECT_EQ(c.state(), State::polling_failed);
    EXPECT_TRUE(c.is_connected());
    auto before = std::chrono::steady_clock::now();
    c.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
    EXPECT_EQ(c.state(), State::disconnected);
    EXPECT_FALSE(link->overlapped);
}

// A read that outlasts stop()'s wait for the thread: fast timing off and the
// close wait for it instead of talking to the adapter over it.
TEST(Session, StopNeverOverlapsALateRead) {
    Session c(truck());
    c.set_stop_wait(0.1);
    auto link = std::make_shared<FakeLink>();
    std::atomic<bool> inside{false};
    link->on_read = [&] {
        if (!inside.exchange(true)) std::this_thread::sleep_for(400ms);
    };
    c.set_link_factory([&](const std::optional<std::string>&, int) { return link; });
    c.connect(ConnectRequest{"/dev/ttyUSB0"});
    c.subscribe("ICP");
    c.start();
    ASSERT_TRUE(wait_until([&] { return inside.load(); }));
    c.stop();
    EXPECT_FALSE(link->overlapped);
    EXPECT_EQ(c.state(), State::disconnected);
}

// A failed connect keeps nothing: the port is released at once and the
// session stays disconnected; fast timing failures are ignored both ways.
TEST(Session, FailedConnectReleasesTheLink) {
    Session c(truck());
    c.set_link_factory([](const std::optional<std::string>&, int) -> std::shared_ptr<AdapterLink> {
        throw std::runtime_error("could not open /dev/ttyUSB9: No such file or directory");
    });
    EXPECT_THROW(c.connect(ConnectRequest{"/dev/ttyUSB9"}), std::runtime_error);
    EXPECT_EQ(c.state(), State::disconnected);

    auto failing = std::make_shared<ScriptedLink>();
    failing->connect_throws = true;
    c.set_link_factory([&](const std::optional<std::string>&, int) { return failing; });
    EXPECT_THROW(c.connect(ConnectRequest{"/dev/ttyUSB0"}), std::runtime_error);
    EXPECT_EQ(failing->closes, 1);
    EXPECT_EQ(c.state(), State::disconnected);
    EXPECT_FALSE(c.captures().t0());
    EXPECT_THROW(app::Diagnostics(c).read_dtcs(), std::runtime_error);

    auto quiet = std::make_shared<ScriptedLink>();
    c.set_link_factory([&](const std::optional<std::string>&, int) { return quiet; });
    EXPECT_FALSE(c.connect(ConnectRequest{"/dev/ttyUSB0"}));  // connected, but no answer from the vehicle
    EXPECT_EQ(c.status_text(), "Adapter ready; no answer from the vehicle \u2014 is the ignition on?  (ELM327)");
    EXPECT_EQ(c.state(), State::connected);
    EXPECT_EQ(app::Diagnostics(c).read_dtcs().find("stored")->size(), 1u);  // before polling starts the jobs run here
    c.stop();
    EXPECT_EQ(quiet->closes, 1);
    EXPECT_EQ(c.state(), State::disconnected);
}

// The status line says how requests go out now, also after the link has
// fallen back while polling; the link and the polling thread report to
// the session's sink.
TEST(Session, StatusSaysHowTheLinkRunsAndMessagesReachTheSink) {
    Session c(truck());
    auto link = std::make_shared<ModalLink>();
    auto messages = std::make_shared<CollectMessages>();
    c.set_message_sink(messages);
    c.set_link_factory([&](const std::optional<std::string>&, int) { return link; });
    ASSERT_TRUE(c.connect(ConnectRequest{"/dev/ttyUSB0"}));
    EXPECT_EQ(link->sink, messages);
    const std::string head = "Connected (ELM327)  protocol A6  (ECU answered)  ";
    EXPECT_EQ(c.status_text(), head + "batched requests, answer count in frames");
    link->set_summary("one signal per request, answer count in messages, slow vehicle: waiting up to 400 ms");
    EXPECT_EQ(c.status_text(),
              head + "one signal per request, answer count in messages, slow vehicle: waiting up to 400 ms");
    link->set_summary("");
    EXPECT_EQ(c.status_text(), "Connected (ELM327)  protocol A6  (ECU answered)");

    link->on_read = [] { throw std::runtime_error("could not read /dev/ttyUSB0: No such device"); };
    c.subscribe("ICP");
    c.start();
    ASSERT_TRUE(wait_until([&] { return c.polling_error().has_value(); }));
    EXPECT_EQ(messages->take(),
              (std::vector<Message>{{MessageLevel::error, "could not read /dev/ttyUSB0: No such device"}}));
    c.stop();
}

// The bitmaps are read once at connect and held until disconnect; only mode
// 01 signals can be unsupported, and unknown bitmaps hide nothing.
TEST(Session, ConnectReadsTheSupportedPids) {
    Session c(truck_with_rpm());
    auto link = std::make_shared<FakeLink>();
    link->replies["0100"] = {"41 00 08 00 00 00"};  // PID 05 only
    c.set_link_factory([&](const std::optional<std::string>&, int) { return link; });
    ASSERT_TRUE(c.connect(ConnectRequest{"/dev/ttyUSB0"}));
    EXPECT_EQ(link->queries, std::vector<std::string>{"0100"});
    EXPECT_EQ(c.supported_pids(), (PidSet{0x05}));
    const std::pair<const char*, bool> cases[] = {{"ECT", true}, {"RPM", false}, {"ICP", true}, {"BOTH", true}};
    for (const auto& [key, want] : cases) EXPECT_EQ(c.supports(*c.registry().get(key)), want) << key;
    c.stop();
    EXPECT_FALSE(c.supported_pids());
    EXPECT_TRUE(c.supports(*c.registry().get("RPM")));

    link->replies.clear();  // a vehicle that does not answer the bitmaps
    ASSERT_TRUE(c.connect(ConnectRequest{"/dev/ttyUSB0"}));
    EXPECT_FALSE(c.supported_pids());
    EXPECT_TRUE(c.supports(*c.registry().get("RPM")));
    c.stop();
}


// The link stamps arrivals on the session's clock, and a signal the vehicle
// lacks, ticked all the same, is said once through the message sink.
TEST(Session, LinkTakesTheSessionClockAndLackingSignalsAreSaid) {
    struct ClockedLink : FakeLink {
        obdcore::Clock clock;
        void set_clock(obdcore::Clock c) override { clock = std::move(c); }
    };
    Session c(truck_with_rpm(), [] { return 5000.0; });
    auto link = std::make_shared<ClockedLink>();
    link->replies["0100"] = {"41 00 08 00 00 00"};  // PID 05 only
    link->answers["0c"] = Bytes{0x1A, 0xF8};
    auto messages = std::make_shared<obdcore::CollectMessages>();
    c.set_message_sink(messages);
    c.set_link_factory([&](const std::optional<std::string>&, int) { return link; });
    ASSERT_TRUE(c.connect(ConnectRequest{"/dev/ttyUSB0"}));
    ASSERT_TRUE(link->clock);
    EXPECT_EQ(link->clock(), 5000.0);

    c.subscribe("RPM");
    c.start();
    std::vector<std::string> said;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (said.empty() && std::chrono::steady_clock::now() < until) {
        for (const auto& m : messages->take())
            if (m.text.find("not supported") != std::string::npos) said.push_back(m.text);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    c.stop();
    for (const auto& m : messages->take())
        if (m.text.find("not supported") != std::string::npos) said.push_back(m.text);
    EXPECT_EQ(said, std::vector<std::string>{"RPM: not supported by this vehicle (read once every 10 s)"});
}
