// korvane-cli monitors: the on-board monitor test results (mode 06), a
// group per monitor, failed tests first.
#include <iostream>

#include "app/diagnostics.hpp"
#include "app/monitor_text.hpp"
#include "command.hpp"
#include "interrupt.hpp"
#include "options.hpp"

namespace {

int run_monitors(const std::vector<std::string>& argv) {
    cli::ArgCursor args(argv);
    cli::LinkOptions link;
    while (!args.done()) {
        if (link.take(args)) continue;
        throw std::runtime_error("monitors: unknown argument " + args.take());
    }
    link.check();

    auto session = cli::make_session(link.profile);
    cli::CancelOnInterrupt cancel(*session);  // Ctrl+C ends the connect or the read at once
    cli::connect(*session, link, true);
    const obdcore::MonitorTestsRead read = app::Diagnostics(*session).read_monitor_tests();
    session->stop();
    if (!read.answered) throw std::runtime_error("monitors: the vehicle did not report monitor tests (mode 06)");
    const auto groups = app::monitor_groups(read);
    if (groups.empty()) std::cout << "no test results reported\n";
    // Monitor, then one tab-separated line per test: result, test, value,
    // minimum, maximum (or the raw limit of the older protocols), unit.
    for (const auto& g : groups) {
        std::cout << g.title << (g.failed ? "  [FAILED]" : "") << '\n';
        for (const auto& r : g.rows) {
            std::cout << "  " << app::result_text(r.passed) << '\t' << r.test << '\t' << r.value;
            if (r.limit.empty())
                std::cout << "\tmin " << r.min << "\tmax " << r.max << '\t' << r.unit << '\n';
            else
                std::cout << "\tlimit " << r.limit << '\n';
        }
    }
    std::cout.flush();
    return 0;
}

cli::Register reg_monitors({"monitors",
                            "monitors (--mock | --port DEV [--baud auto|N]) [--profile FILE]"
                            "   read the on-board monitor test results (mode 06): each monitor's tests with value,"
                            " limits and result, failed tests first; exit 1 when the vehicle reports none",
                            run_monitors});

}  // namespace
