// korvane-cli with a Wi-Fi adapter: --port HOST:PORT against the fake
// vehicle behind a local TCP socket, a refused address, a device that is
// no adapter, and adapter text that could forge a line of the output.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fakes/fake_vehicle.hpp"
#include "run_cli.hpp"

using namespace cli_testing;
using obdcore::testing::FakeAdapter;
using obdcore::testing::FakeVehicle;
using obdcore::testing::OverTcp;
using obdcore::testing::Reply;

namespace {

std::string last_line(const std::string& text) {
    std::string t = text;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

// A local port nobody listens on: bound, then closed.
std::string refused_address() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

// codes and log over the socket, as over a serial port; the status line
// names no baud rate.
TEST(CliTcp, CodesAndLogOverTheSocket) {
    TempDir d;
    auto engine = obdcore::testing::engine_ecu(0.002);
    engine.codes["03"] = {"P0148"};
    FakeVehicle car(OverTcp{}, {.closing_wait = 0.02}, {engine});
    Result r = Cli().run({"codes", "--port", car.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Connecting\u2026 connecting to " + car.path() + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nConnected (ELM327)  protocol "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("P0148"), std::string::npos) << r.out;

    Result logged = Cli().run({"log", "--port", "tcp://" + car.path(), "--seconds", "1", "--out", d.file("x.csv")});
    EXPECT_EQ(logged.status, 0) << logged.err;
}

// A refused address, and a device that answers but is no adapter: exit 1,
// each named in one line, what the device said escaped.
TEST(CliTcp, ConnectErrorsNameTheAddress) {
    const std::string refused = refused_address();
    Result r = Cli().run({"codes", "--port", refused});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.err), "No adapter at " + refused + ": connection refused");

    FakeAdapter other(OverTcp{});
    other.otherwise([](const std::string&) { return Reply::raw("XYZ v2\r\nFAKE LINE\r"); });
    Result stranger = Cli().run({"send", "--port", other.path(), "ATI"});
    EXPECT_EQ(stranger.status, 1);
    EXPECT_EQ(last_line(stranger.err),
              "The device on " + other.path() + " is not an ELM327 adapter: it answered 'XYZ v2 FAKE LINE'");
}

// The adapter's own words in the status line cannot start a line of their
// own or steer the terminal.
TEST(CliTcp, AdapterTextInTheStatusLineIsEscaped) {
    FakeVehicle car(OverTcp{}, {.closing_wait = 0.02});
    car.adapter().on("0100", Reply::lines({"SEARCHING...", "UNABLE TO CONNECT\x1b[2J"}));
    Result r = Cli().run({"codes", "--port", car.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(last_line(r.err), "The vehicle did not answer (UNABLE TO CONNECT\\x1B[2J) \u2014 is the ignition on? (the "
                                "adapter on " + car.path() + " answered)");
}
