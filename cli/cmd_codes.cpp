// korvane-cli codes: read (and optionally clear) the trouble codes, with the
// lamp and monitor status before them and the freeze frame after them.
#include <algorithm>
#include <iostream>

#include "command.hpp"
#include "options.hpp"
#include "vehicle_print.hpp"

namespace {

void print_codes(const app::Session& session, const app::Codes& codes) {
    std::vector<std::string> distinct;
    for (const auto& [label, list] : codes) {
        std::cout << label << ':';
        if (list.empty()) std::cout << " (none)";
        for (const auto& c : list) {
            std::cout << ' ' << c;
            if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
        }
        std::cout << '\n';
    }
    for (const auto& c : distinct) {
        obdcore::Dtc d = session.dtc_database().get(c);
        std::cout << c << '\t' << d.desc << '\t' << d.system << '\n';
    }
}

int run_codes(const std::vector<std::string>& argv) {
    cli::ArgCursor args(argv);
    cli::LinkOptions link;
    bool clear = false;
    while (!args.done()) {
        if (link.take(args)) continue;
        std::string a = args.take();
        if (a == "--clear")
            clear = true;
        else
            throw std::runtime_error("codes: unknown argument " + a);
    }
    link.check();

    auto session = cli::make_session(link.profile);
    cli::connect(*session, link);
    // Polling never starts: the reads run on this thread, one at a time.
    if (clear) std::cout << (session->clear_dtcs() ? "clear: acknowledged" : "clear: not acknowledged") << '\n';
    cli::print_readiness(std::cout, session->read_readiness());
    print_codes(*session, session->read_dtcs());
    cli::print_freeze_frame(std::cout, *session, session->read_freeze_frame());
    std::cout.flush();
    session->stop();
    return 0;
}

cli::Register reg_codes({"codes",
                         "codes (--mock | --port DEV [--baud N]) [--profile FILE] [--clear]"
                         "   read the monitor status, the stored, pending and permanent trouble codes and the freeze frame"
                         " (--clear: clear, then read again)",
                         run_codes});

}  // namespace
