// korvane-cli codes: read (and optionally clear) the trouble codes, with the
// korvane-cli codes: read (and optionally clear) the trouble codes, with the
// lamp and monitor status (since the codes were cleared and this drive
// cycle) before them and the freeze frame after them; --report also writes
// the window's codes report to a file.
#include <any>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>

#include "app/codes_report_text.hpp"
#include "app/diagnostics.hpp"
#include "base/escape.hpp"
#include "base/output_file.hpp"
#include "command.hpp"
#include "interrupt.hpp"
#include "options.hpp"
#include "vehicle_print.hpp"

namespace {

// One line per kind with its codes (each once), "not supported by this
// vehicle" for a kind it does not have, then one line per code and module:
// code, description, module ("-" when the adapter could not tell), system.
void print_codes(const app::Session& session, const app::Codes& codes) {
    std::vector<obdcore::TroubleCode> distinct;
    for (const auto& row : app::DTC_SERVICES) {
        const auto* found = codes.find(row.label);
        std::cout << row.label << ':';
        if (!found) {
            std::cout << " not supported by this vehicle\n";
            continue;
        }
        const auto& list = *found;
        if (list.empty()) std::cout << " (none)";
        std::vector<std::string> shown;
        for (const auto& c : list) {
            if (std::find(shown.begin(), shown.end(), c.code) == shown.end()) {
                std::cout << ' ' << obdcore::escape_text(c.code);
                shown.push_back(c.code);
            }
            if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
        }
        std::cout << '\n';
    }
    for (const auto& c : distinct) {
        obdcore::Dtc d = session.dtc_database().get(c.code);
        std::cout << obdcore::escape_text(c.code) << '\t' << obdcore::escape_text(d.desc) << '\t'
                  << (c.module.empty() ? "-" : obdcore::escape_text(c.module)) << '\t' << obdcore::escape_text(d.system)
                  << '\n';
    }
}

// The VIN for the report (mode 09 PID 02); absent when the vehicle gives
// none or the read fails, which a report only notes.
std::optional<std::string> read_vin(app::Session& session) {
    try {
        std::any r = session.run_on_link(
            [](obdcore::AdapterLink& l) { return std::any(obdcore::decode_vin(l.query("0902", 5.0))); }, 8.0);
        return std::any_cast<std::optional<std::string>>(r);
    } catch (const obdcore::Cancelled&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The report file is checked before anything is connected: only a regular
// file is ever written over.
void write_report(const std::string& path, app::Session& session, const app::CodesReport& report) {
    const app::CodesReportInput input{app::report_vehicle(session, read_vin(session)),
                                      app::report_date(std::chrono::system_clock::now()),
                                      report,
                                      session.dtc_database(),
                                      session.registry(),
                                      app::DisplayUnits{}};
    obdcore::write_file_replacing(path, app::codes_report_text(input));
}

int run_codes(const std::vector<std::string>& argv) {
    cli::ArgCursor args(argv);
    cli::LinkOptions link;
    bool clear = false;
    std::optional<std::string> report_path;
    while (!args.done()) {
        if (link.take(args)) continue;
        std::string a = args.take();
        if (a == "--clear")
            clear = true;
        else if (a == "--report")
            report_path = args.value("--report");
        else
            throw std::runtime_error("codes: unknown argument " + a);
    }
    link.check();
    if (report_path)
        if (auto refusal = obdcore::output_refusal(*report_path))
            throw std::runtime_error("codes: cannot write " + *report_path + ": " + *refusal);

    auto session = cli::make_session(link.profile);
    cli::CancelOnInterrupt cancel(*session);  // Ctrl+C ends the connect or the read at once
    cli::connect(*session, link, true);
    // Polling never starts: the reads run on this thread, one at a time. A
    // code read without a usable answer throws: the program says why and
    // exits 1; the monitors and the frame then read "not reported".
    app::Diagnostics diagnostics(*session);
    if (clear) std::cout << (diagnostics.clear_dtcs() ? "clear: acknowledged" : "clear: not acknowledged") << std::endl;
    // All is read before anything is printed: a failed read leaves no half
    // report behind.
    const app::CodesReport report = diagnostics.read_codes_report();
    cli::print_readiness(std::cout, report.readiness);
    if (report.readiness) cli::print_drive_cycle(std::cout, report.this_cycle);
    print_codes(*session, report.codes);
    cli::print_freeze_frame(std::cout, *session, report.frame);
    std::cout.flush();
    if (report_path) {
        try {
            write_report(*report_path, *session, report);
        } catch (const obdcore::Cancelled&) {
            throw;
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("codes: ") + e.what());
        }
        std::cout << "report: written to " << obdcore::escape_text(*report_path) << std::endl;
    }
    session->stop();
    return 0;
}

cli::Register reg_codes({"codes",
                         "codes (--mock | --port DEV [--baud auto|N]) [--profile FILE] [--clear] [--report FILE]"
                         "   read the monitor status, the stored, pending and permanent trouble codes with the module"
                         " that reported each, and the freeze frame (--clear: clear, then read again); exit 1 when the"
                         " vehicle gave no usable answer; --report FILE also writes the codes report (vehicle, VIN, date, readiness,"
                         " codes with causes, freeze frame) as text",
                         run_codes});

}  // namespace
