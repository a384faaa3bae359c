// What the headless subcommands share: their options for reaching the
// vehicle, and a session connected the way the window connects it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/session.hpp"

namespace cli {

// Walks a subcommand's arguments; options and their values are taken off
// the front, everything else is left as positional.
class ArgCursor {
public:
    explicit ArgCursor(const std::vector<std::string>& args) : _args(args) {}
    bool done() const { return _i >= _args.size(); }
    const std::string& peek() const { return _args[_i]; }
    const std::string& take() { return _args[_i++]; }
    // The value that follows option `flag`.
    std::string value(const std::string& flag);

private:
    const std::vector<std::string>& _args;
    std::size_t _i = 0;
};

struct LinkOptions {
    bool mock = false;
    std::optional<std::string> port;
    int baud = obdcore::AUTO_BAUD;
    std::optional<std::string> profile;

    // Takes --mock, --port DEV, --baud N|auto or --profile FILE off the
    // cursor; false when the next argument is none of them.
    bool take(ArgCursor& args);
    // Exactly one of --mock and --port must be given.
    void check() const;
};

int parse_int(const std::string& flag, const std::string& text);
// "auto" (AUTO_BAUD) or a positive whole number.
int parse_baud(const std::string& text);
// How korvane-cli connects and how long each step may wait, for --help.
std::string connect_help();

// The session over the profile FILE, or over the default profile; the
// core's messages go to standard error.
std::unique_ptr<app::Session> make_session(const std::optional<std::string>& profile);

// Connects as the window does, writing each step ("Connecting… resetting
// the adapter") and then the session's status line on standard error:
// "Connected (MOCK)  protocol A6  (ECU answered)  batched requests, answer
// count". With `need_vehicle`, an adapter whose vehicle did not answer is
// an error (the session is stopped). Ctrl+C cancels while a
// CancelOnInterrupt lives.
void connect(app::Session& session, const LinkOptions& opts, bool need_vehicle);

}  // namespace cli
