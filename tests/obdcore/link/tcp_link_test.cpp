// Wi-Fi adapters: which port texts name a network address, the TCP
// transport's errors (a refused port, a far end that stops reading or
// closes), and the whole link over a local socket to the fake vehicle:
// connect, batched reads, trouble codes, silence and cancel. Nothing here
// asserts on time beyond the connect's own promise of a few seconds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "fakes/fake_vehicle.hpp"
#include "fakes/silent_listener.hpp"
#include "link/elm_link.hpp"
#include "link/port_address.hpp"
#include "link/tcp_transport.hpp"

using namespace obdcore;
using namespace obdcore::testing;

namespace {

using Steady = std::chrono::steady_clock;
double seconds_since(Steady::time_point t0) { return std::chrono::duration<double>(Steady::now() - t0).count(); }

// A port nobody listens on: bound, then closed.
std::string refused_address() {
    int port = SilentListener().port;
    return "127.0.0.1:" + std::to_string(port);
}

std::string connect_error(const std::string& address, double reset = 3.0) {
    ElmLink link(address);
    link.set_timeouts({0.05, 0.3, reset, 0.5, 2.0});
    try {
        link.init();
    } catch (const TransportError& e) {
        return e.what();
    }
    return "(connected)";
}

}  // namespace

TEST(PortAddress, NetworkAddressesAndSerialPorts) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, int>> address;
        const char* shown;
    } cases[] = {
        {"192.168.0.10:35000", {{"192.168.0.10", 35000}}, "192.168.0.10:35000"},
        {"tcp://192.168.0.10:35000", {{"192.168.0.10", 35000}}, "192.168.0.10:35000"},
        {"TCP://obd.local:23", {{"obd.local", 23}}, "obd.local:23"},
        {"[fe80::1]:35000", {{"fe80::1", 35000}}, "[fe80::1]:35000"},
        {"tcp://[::1]:1", {{"::1", 1}}, "[::1]:1"},
        {"wifi-obd:65535", {{"wifi-obd", 65535}}, "wifi-obd:65535"},
        // Serial devices stay serial.
        {"/dev/ttyUSB0", std::nullopt, ""},
        {"/dev/rfcomm0", std::nullopt, ""},
        {"/dev/pts/3", std::nullopt, ""},
        {"COM3", std::nullopt, ""},
        {"COM3:", std::nullopt, ""},
        {"\\\\.\\COM12", std::nullopt, ""},
        {"/tmp/a:35000", std::nullopt, ""},
        // Not an address either.
        {"192.168.0.10", std::nullopt, ""},
        {"192.168.0.10:0", std::nullopt, ""},
        {"192.168.0.10:65536", std::nullopt, ""},
        {"192.168.0.10:35a", std::nullopt, ""},
        {":35000", std::nullopt, ""},
        {"[fe80::1]35000", std::nullopt, ""},
        {"fe80::1:35000", std::nullopt, ""},
        {"host name:35000", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = parse_network_address(c.text);
        ASSERT_EQ(got.has_value(), c.address.has_value());
        if (!got) continue;
        EXPECT_EQ(got->host, c.address->first);
        EXPECT_EQ(got->port, c.address->second);
        EXPECT_EQ(got->text(), c.shown);
    }
}

// A refused port fails at once naming the address; a socket that takes the
// connection and never answers fails with "no answer" within the connect's
// few seconds (here with the adapter's reset wait shortened).
TEST(TcpConnect, RefusedAndSilentAddressesNameTheAddress) {
    const std::string refused = refused_address();
    EXPECT_EQ(connect_error(refused), "No adapter at " + refused + ": connection refused");
    EXPECT_EQ(connect_error("tcp://" + refused), "No adapter at " + refused + ": connection refused");

    SilentListener silent;
    auto t0 = Steady::now();
    EXPECT_EQ(connect_error(silent.address(), 0.4), "No adapter at " + silent.address() + ": no answer");
    EXPECT_LT(seconds_since(t0), 3.0);
}

// With the default waits the connect to a silent address is bounded by
// its 2.9 s budget, not by the connect wait and the reset wait one after
// the other (5.5 s); the bound here only tells those apart, with room for
// a loaded machine (the time itself is measured in bench/).
TEST(TcpConnect, SilentAddressFailsWithinItsBudget) {
    SilentListener silent;
    ElmLink link(silent.address());
    auto t0 = Steady::now();
    EXPECT_THROW(link.init(), TransportError);
    EXPECT_LT(seconds_since(t0), 5.0);
}

// Cancel while the adapter is silent ends the connect within a slice or two.
TEST(TcpConnect, CancelEndsTheConnect) {
    SilentListener silent;
    ElmLink link(silent.address());
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    link.set_cancel(cancel);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel->store(true);
    });
    auto t0 = Steady::now();
    EXPECT_THROW(link.init(), Cancelled);
    canceller.join();
    EXPECT_LT(seconds_since(t0), 1.5);
}

// Something that talks but is no ELM327 is named as such, with what it
// said, control characters written out; over a pseudo-terminal as well.
TEST(TcpConnect, ADeviceThatIsNoAdapterIsNamed) {
    for (bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "tcp" : "serial");
        auto fake = tcp ? std::make_unique<FakeAdapter>(OverTcp{}) : std::make_unique<FakeAdapter>();
        fake->otherwise([](const std::string&) { return Reply::raw("XYZ v2\x1b[2J\r"); });
        ElmLink link(fake->path(), 38400);
        link.set_timeouts({0.05, 0.3, 0.4, 0.3, 2.0});
        try {
            link.init();
            ADD_FAILURE() << "connected";
        } catch (const TransportError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The device on " + fake->path() + " is not an ELM327 adapter: it answered 'XYZ v2\\x1B[2J'");
        }
    }
}

// The whole link over the socket: the vehicle answers, batched requests,
// codes, and no line rate to report.
TEST(TcpLink, ConnectsReadsBatchesAndCodes) {
    FakeEcu engine = engine_ecu(0.002);
    engine.codes["03"] = {"P0148"};
    FakeVehicle car(OverTcp{}, {.closing_wait = 0.02}, {engine});
    ElmLink link(car.path(), 38400);
    link.set_timeouts({0.05, 0.3, 1.0, 0.5, 2.0});
    link.init();
    ASSERT_TRUE(link.connect());
    EXPECT_EQ(link.baud(), std::nullopt);
    EXPECT_TRUE(link.policy().batching());
    const std::vector<M01Request> three{{"0C", 2}, {"0D", 1}, {"05", 1}};
    std::vector<std::optional<Bytes>> got;
    for (int round = 0; round < 3; ++round) {
        got.clear();
        for (const auto& r : link.read_m01_many(three)) got.push_back(r.bytes);
    }
    EXPECT_EQ(got, (std::vector<std::optional<Bytes>>{Bytes{0x1A, 0xF8}, Bytes{0x32}, Bytes{0x7B}}));
    auto sent = car.obd_requests();
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& r) { return r.starts_with("010C0D05"); }))
        << ::testing::PrintToString(sent);
    const auto codes = link.read_dtcs("03", 0x43, 1.0);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].code, "P0148");
    link.hang_up();
    EXPECT_TRUE(car.adapter().count("ATST32") > 0);
}

// The adapter closing the connection mid-exchange, and a far end that
// stops reading: both end the exchange with a clear error, never a hang.
TEST(TcpTransportErrors, ClosedConnectionAndAStalledReader) {
    FakeVehicle car(OverTcp{}, {.closing_wait = 0.02}, {engine_ecu(0.002)});
    ElmLink link(car.path(), 38400);
    link.set_timeouts({0.05, 0.3, 1.0, 0.5, 2.0});
    link.init();
    ASSERT_TRUE(link.connect());
    car.adapter().on("010D1", Reply::raw("41 0D").and_vanish());
    car.adapter().on("010D", Reply::raw("41 0D").and_vanish());
    try {
        link.read_m01("0D", 1);
        ADD_FAILURE() << "read went on";
    } catch (const TransportError& e) {
        EXPECT_STREQ(e.what(), "the adapter closed the connection");
    }

    SilentListener stalled;
    TcpTransport t(*parse_network_address(stalled.address()));
    t.connect(deadline_after(2.0), Interrupt());
    const std::string lots(32 << 20, 'x');  // more than any socket buffer holds
    try {
        t.write(lots, deadline_after(0.3), Interrupt());
        ADD_FAILURE() << "the write went through";
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("stopped taking data"), std::string::npos) << e.what();
    }
}
