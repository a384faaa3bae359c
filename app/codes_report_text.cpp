#include "app/codes_report_text.hpp"

#include <ctime>
#include <sstream>

#include "app/vehicle_text.hpp"
#include "base/escape.hpp"
#include "link/drive_cycle.hpp"
#include "link/obd_info.hpp"

namespace app {

namespace {

using obdcore::escape_text;

// "Stored (mode 03)": the heading of one kind of code, as the dialog names it.
std::string group_heading(const DtcService& service) {
    std::string label = service.label;
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
    return label + " (mode " + service.mode + ")";
}

// The VIN as the vehicle information shows it: marked when it fails the check.
std::string vin_text(const std::string& vin) {
    obdcore::VehicleInfo info;
    info.vin = vin;
    return vehicle_info_rows(info).front().second;
}

void append_vehicle(std::ostringstream& out, const ReportVehicle& v) {
    out << "Vehicle\n";
    out << "  Profile: " << escape_text(v.profile) << '\n';
    out << "  Adapter: " << (v.adapter ? escape_text(*v.adapter) : std::string("not connected")) << '\n';
    if (v.protocol) out << "  Protocol: " << escape_text(*v.protocol) << '\n';
    out << "  VIN: " << (v.vin ? escape_text(vin_text(*v.vin)) : std::string("not read")) << '\n';
}

void append_readiness(std::ostringstream& out, const std::optional<obdcore::Readiness>& r) {
    if (!r) {
        out << "Readiness: " << NOT_REPORTED << '\n';
        return;
    }
    out << "Readiness: " << readiness_summary(*r) << '\n';
    for (const obdcore::Monitor& m : r->monitors)
        out << "  " << escape_text(m.name) << ": " << obdcore::monitor_status_text(m.status) << '\n';
}

// The monitors of this drive cycle, after those since the codes were
// cleared (without those there is no engine kind to read them by).
void append_drive_cycle(std::ostringstream& out, const CodesReport& report) {
    if (!report.readiness) return;
    if (!report.this_cycle) {
        out << "This drive cycle: " << NOT_REPORTED << '\n';
        return;
    }
    out << "This drive cycle:\n";
    for (const obdcore::Monitor& m : report.this_cycle->monitors)
        out << "  " << escape_text(m.name) << ": " << obdcore::drive_cycle_status_text(m.status) << '\n';
}

void append_code(std::ostringstream& out, const obdcore::TroubleCode& code, const obdcore::DtcDatabase& dtcs) {
    const obdcore::Dtc d = dtcs.get(code.code);
    out << "  " << escape_text(code.code) << "  " << escape_text(d.desc) << "\n";
    out << "      module: " << (code.module.empty() ? std::string("unknown") : escape_text(code.module))
        << ", system: " << escape_text(d.system);
    if (d.no_start) out << ", no-start / drive-disabling fault";
    out << '\n';
    if (!d.causes.empty()) out << "      causes: " << escape_text(d.causes) << '\n';
}

void append_codes(std::ostringstream& out, const Codes& codes, const obdcore::DtcDatabase& dtcs) {
    for (const DtcService& service : DTC_SERVICES) {
        const auto* list = codes.find(service.label);
        const std::size_t count = list ? list->size() : 0;
        out << group_heading(service) << ": ";
        if (!list) {
            out << "not supported by this vehicle\n";
            continue;
        }
        if (count == 0) {
            out << "none\n";
            continue;
        }
        out << count << (count == 1 ? " code\n" : " codes\n");
        for (const obdcore::TroubleCode& code : *list) append_code(out, code, dtcs);
    }
}

void append_freeze_frame(std::ostringstream& out, const CodesReportInput& in) {
    const FreezeFrame& frame = in.report.frame;
    if (!frame.answered) {
        out << "Freeze frame: " << NOT_REPORTED << '\n';
        return;
    }
    if (!frame.code) {
        out << "Freeze frame: none stored\n";
        return;
    }
    out << "Freeze frame: stored by " << escape_text(*frame.code) << " (" << escape_text(in.dtcs.get(*frame.code).desc)
        << ")\n";
    if (frame.values.empty()) out << "  (it holds none of the profile's signals)\n";
    for (const auto& [key, value] : frame.values) {
        const obdcore::Pid* p = in.registry.get(key);
        out << "  " << escape_text(p ? p->name : key) << ": " << (p ? escape_text(in.units.exact_text(*p, value)) : "--")
            << '\n';
    }
}

}  // namespace

ReportVehicle report_vehicle(const Session& session, std::optional<std::string> vin) {
    ReportVehicle v;
    v.profile = session.profile().name();
    v.vin = std::move(vin);
    if (const auto& c = session.connection(); c && session.is_connected()) {
        std::string adapter = c->mock ? "simulated truck (Mock)" : "ELM327";
        if (c->baud) adapter += " at " + std::to_string(*c->baud) + " baud";
        v.adapter = adapter;
        if (!c->protocol.empty()) v.protocol = obdcore::protocol_description(c->protocol);
    }
    return v;
}

std::string report_date(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[64];
    if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &local) == 0) return {};
    return buf;
}

std::string codes_report_text(const CodesReportInput& in) {
    std::ostringstream out;
    out << "Trouble code report\n";
    out << "Date: " << in.date << "\n\n";
    append_vehicle(out, in.vehicle);
    out << '\n';
    append_readiness(out, in.report.readiness);
    append_drive_cycle(out, in.report);
    out << '\n';
    append_codes(out, in.report.codes, in.dtcs);
    out << '\n';
    append_freeze_frame(out, in);
    return out.str();
}

}  // namespace app
