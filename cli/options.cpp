#include "options.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "base/escape.hpp"
#include "link/elm_link.hpp"
#include "link/tcp_transport.hpp"
#include "profile/files.hpp"

namespace cli {

namespace {

// The core's warnings on standard error, one line each, from any thread;
// what the adapter or the vehicle put in them is escaped, so that it cannot
// start a line of its own.
// What a connect found about the adapter is in the status line already; an
// error that ends the work (polling stopping) is said by the command that
// was doing it, with what ended ("Polling stopped: …").
class StderrMessages : public obdcore::MessageSink {
public:
    void message(obdcore::MessageLevel level, const std::string& text) noexcept override {
        if (level != obdcore::MessageLevel::warning) return;
        std::lock_guard lk(_m);
        std::cerr << obdcore::escape_text(text) << std::endl;
    }

private:
    std::mutex _m;
};

}  // namespace

std::string ArgCursor::value(const std::string& flag) {
    if (done()) throw std::runtime_error("option " + flag + " needs a value");
    return take();
}

bool LinkOptions::take(ArgCursor& args) {
    const std::string& a = args.peek();
    if (a == "--mock") {
        args.take();
        mock = true;
    } else if (a == "--port") {
        args.take();
        port = args.value("--port");
    } else if (a == "--baud") {
        args.take();
        baud = parse_baud(args.value("--baud"));
    } else if (a == "--profile") {
        args.take();
        profile = args.value("--profile");
    } else {
        return false;
    }
    return true;
}

void LinkOptions::check() const {
    if (mock && port) throw std::runtime_error("give either --mock or --port, not both");
    if (!mock && !port) throw std::runtime_error("give --mock or --port DEV");
}

int parse_int(const std::string& flag, const std::string& text) {
    int v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw std::runtime_error(flag + " needs a whole number, not '" + text + "'");
    return v;
}

int parse_baud(const std::string& text) {
    if (text == "auto") return obdcore::AUTO_BAUD;
    int baud = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), baud);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || baud <= 0)
        throw std::runtime_error("--baud needs auto or a positive whole number, not '" + text + "'");
    return baud;
}

std::string connect_help() {
    const obdcore::ElmLink::Timeouts t;
    std::string rates;
    for (int r : obdcore::ElmLink::AUTO_RATES) rates += (rates.empty() ? "" : ", ") + std::to_string(r);
    char buf[1536];
    std::snprintf(buf, sizeof buf,
                  "connecting (log, codes, send):\n"
                  "  --baud auto (the default) tries %s baud,\n"
                  "  %g s each, and keeps the first rate that answers ATI; a number means exactly\n"
                  "  that rate. Then the adapter is reset (ATZ, up to %g s), set up (each AT command\n"
                  "  up to %g s) and asked once for the vehicle (0100, up to %g s while it searches\n"
                  "  the protocol). A port where nothing answers fails within 5 s, any connect\n"
                  "  within 30 s. Each step is shown on standard error; Ctrl+C cancels at once.\n"
                  "  log and codes fail when the adapter answers and the vehicle does not.\n"
                  "  A Wi-Fi adapter is reached with --port HOST:PORT (e.g. --port %s,\n"
                  "  also tcp://HOST:PORT or [IPv6]:PORT); --baud does not apply. A refused or\n"
                  "  silent address fails within 3 s naming it (%g s for the connection itself).\n",
                  rates.c_str(), t.probe, t.reset, t.at, t.search, obdcore::DEFAULT_WIFI_ADDRESS,
                  obdcore::TcpTransport::CONNECT_WAIT_S);
    return buf;
}

std::unique_ptr<app::Session> make_session(const std::optional<std::string>& profile) {
    auto session = profile ? std::make_unique<app::Session>(obdcore::load_profile(*profile))
                           : std::make_unique<app::Session>();
    session->set_message_sink(std::make_shared<StderrMessages>());
    return session;
}

void connect(app::Session& session, const LinkOptions& opts, bool need_vehicle) {
    const bool answered = session.connect(app::ConnectRequest{opts.port, opts.baud, opts.mock},
                                          [](const std::string& step) {
                                              std::cerr << "Connecting\u2026 " << obdcore::escape_text(step) << std::endl;
                                          });
    if (answered || !need_vehicle) {
        std::cerr << obdcore::escape_text(session.status_text()) << std::endl;
        return;
    }
    const auto& c = *session.connection();
    std::string rate = c.baud ? " at " + std::to_string(*c.baud) + " baud" : "";
    const std::string said = c.vehicle_reply;
    session.stop();
    if (!said.empty())
        throw std::runtime_error("The vehicle did not answer (" + said + ") \u2014 is the ignition on? (the adapter on " +
                                 obdcore::escape_text(opts.port.value_or("?")) + rate + " answered)");
    throw std::runtime_error("No answer from the vehicle: the adapter on " + obdcore::escape_text(opts.port.value_or("?")) + rate +
                             " answered, the vehicle did not (no answer to 0100). Is the ignition on?");
}

}  // namespace cli
