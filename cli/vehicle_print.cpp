#include "vehicle_print.hpp"

#include "app/signal_display.hpp"
#include "app/vehicle_text.hpp"
#include "base/escape.hpp"
#include "link/drive_cycle.hpp"

namespace cli {

void print_readiness(std::ostream& out, const std::optional<obdcore::Readiness>& readiness) {
    if (!readiness) {
        out << "readiness: " << app::NOT_REPORTED << '\n';
        return;
    }
    out << "readiness: " << app::readiness_summary(*readiness) << '\n';
    for (const auto& m : readiness->monitors)
        out << "  " << obdcore::escape_text(m.name) << ": " << obdcore::monitor_status_text(m.status) << '\n';
}

void print_drive_cycle(std::ostream& out, const std::optional<obdcore::Readiness>& cycle) {
    if (!cycle) {
        out << "this drive cycle: " << app::NOT_REPORTED << '\n';
        return;
    }
    out << "this drive cycle:\n";
    for (const auto& m : cycle->monitors)
        out << "  " << obdcore::escape_text(m.name) << ": " << obdcore::drive_cycle_status_text(m.status) << '\n';
}

void print_freeze_frame(std::ostream& out, const app::Session& session, const app::FreezeFrame& frame) {
    if (!frame.answered) {
        out << "freeze frame: " << app::NOT_REPORTED << '\n';
        return;
    }
    if (!frame.code) {
        out << "freeze frame: none stored\n";
        return;
    }
    out << "freeze frame: " << obdcore::escape_text(*frame.code) << '\n';
    for (const auto& [key, value] : frame.values) {
        const obdcore::Pid* p = session.registry().get(key);
        if (!p) continue;
        out << "  " << obdcore::escape_text(p->name) << ": " << obdcore::escape_text(app::DisplayUnits{}.exact_text(*p, value)) << '\n';
    }
}

}  // namespace cli
