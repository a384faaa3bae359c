// korvane-cli: the headless companion of the window, for profile authors,
// logging without a screen, and scripts.
#include <signal.h>

#include <algorithm>
#include <exception>
#include <iostream>

#include "base/escape.hpp"
#include "command.hpp"
#include "interrupt.hpp"
#include "korvane_version.hpp"
#include "link/adapter_link.hpp"
#include "options.hpp"

namespace cli {
std::vector<Command>& commands() {
    static std::vector<Command> all;
    return all;
}
}  // namespace cli

namespace {

void usage(std::ostream& out) {
    auto cmds = cli::commands();
    std::sort(cmds.begin(), cmds.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    out << "usage: korvane-cli COMMAND [ARGS...]\n       korvane-cli --version\n\ncommands:\n";
    for (const auto& c : cmds) out << "  " << c.usage << "\n";
    out << "\n" << cli::connect_help();
}

// One subcommand's usage line, its synopsis and its description apart
// (the usage line separates them by a run of blanks).
void help(std::ostream& out, const cli::Command& c) {
    const auto gap = c.usage.find("   ");
    const std::string synopsis = c.usage.substr(0, gap);
    out << "usage: korvane-cli " << synopsis << "\n";
    if (gap == std::string::npos) return;
    const auto text = c.usage.find_first_not_of(' ', gap);
    if (text != std::string::npos) out << "\n" << c.usage.substr(text) << "\n";
}

// "--help" anywhere among a subcommand's options (before a "--"), or "-h"
// right after its name; a later "-h" may be a formula or a value.
bool asks_for_help(const std::vector<std::string>& args) {
    if (args.size() > 1 && args[1] == "-h") return true;
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i)
        if (args[i] == "--help") return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file-size limit (ulimit -f) a write then fails with EFBIG and
    // the writer cleans up and says so, instead of the process being killed
    // in the middle of a row.
    ::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        usage(std::cerr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        usage(std::cout);
        return 0;
    }
    if (args[0] == "--version") {
        std::cout << "korvane-cli " KORVANE_VERSION " (built " KORVANE_BUILD_DATE ")\n";
        return 0;
    }
    for (const auto& c : cli::commands()) {
        if (c.name != args[0]) continue;
        if (asks_for_help(args)) {
            help(std::cout, c);
            return 0;
        }
        try {
            return c.run({args.begin() + 1, args.end()});
        } catch (const obdcore::Cancelled&) {
            // Ctrl+C or SIGTERM while waiting on the adapter.
            const int sig = cli::interrupted();
            std::cerr << "interrupted while waiting for the adapter\n";
            return 128 + (sig ? sig : SIGINT);
        } catch (const std::exception& e) {
            std::cerr << obdcore::escape_text(e.what()) << "\n";
            return 1;
        }
    }
    std::cerr << "unknown command: " << args[0] << " (see korvane-cli --help)\n";
    return 2;
}
