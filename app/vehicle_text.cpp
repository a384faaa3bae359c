#include "app/vehicle_text.hpp"

#include <chrono>
#include <cstdio>

#include "base/escape.hpp"
#include "link/vin.hpp"

namespace app {

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) out += (out.empty() ? "" : ", ") + obdcore::escape_text(s);
    return out;
}

int current_year() {
    const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    return static_cast<int>(today.year());
}

bool in_vin_alphabet(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O' && c != 'Q');
}

// The VIN's decoded facts, or why it cannot be decoded.
void add_vin_rows(Rows& rows, const std::string& vin) {
    const auto details = obdcore::decode_vin_details(vin, current_year());
    if (!details) {
        rows.push_back({"VIN", obdcore::escape_text(vin) + "  (unchecked: " + vin_problem(vin) + ")"});
        return;
    }
    rows.push_back({"VIN", vin});
    std::string check = obdcore::vin_check_text(details->check);
    if (details->check == obdcore::VinCheck::invalid)
        check += std::string(" (position 9 is ") + vin[8] + ", the check digit works out to " + details->check_digit + ")";
    else if (details->check == obdcore::VinCheck::not_used)
        check += " (outside North America position 9 need not be a check digit)";
    rows.push_back({"VIN check digit", check});
    std::string years;
    for (int y : details->model_years) years += (years.empty() ? "" : " or ") + std::to_string(y);
    rows.push_back({"Model year", years.empty() ? NOT_REPORTED : years});
    rows.push_back({"Manufacturer", (details->manufacturer ? *details->manufacturer + ", " : std::string()) +
                                        details->region + " (WMI " + details->wmi + ")"});
}

std::string ratio_text(const obdcore::MonitorRatio& m) {
    std::string out = obdcore::escape_text(m.name) + " " + std::to_string(m.numerator) + "/" + std::to_string(m.denominator);
    if (auto r = m.ratio()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, " (%.2f)", *r);
        out += buf;
    }
    return out;
}

// "Calibration IDs (engine)"; the bare label without a module name.
std::string labelled(const std::string& label, const std::string& module) {
    return module.empty() ? label : label + " (" + obdcore::escape_text(module) + ")";
}

}  // namespace

std::string vin_problem(const std::string& vin) {
    std::string out;
    for (std::size_t i = 0; i < vin.size(); ++i) {
        if (in_vin_alphabet(vin[i])) continue;
        if (!out.empty()) out += ", ";
        out += "'" + obdcore::escape_text(std::string(1, vin[i])) + "' at position " + std::to_string(i + 1);
    }
    if (!out.empty()) out += " not in the VIN alphabet (digits and capital letters but I, O and Q)";
    if (vin.size() != 17) out += (out.empty() ? "" : "; ") + std::to_string(vin.size()) + " characters, not 17";
    return out;
}

std::string in_use_text(const obdcore::InUsePerformance& p) {
    std::string out = std::string(p.compression ? "compression ignition" : "spark ignition") +
                      ": ignition cycles " + std::to_string(p.ignition_cycles) + ", general denominator " +
                      std::to_string(p.general_denominator);
    for (const auto& m : p.monitors) out += "; " + ratio_text(m);
    return out;
}

std::vector<std::pair<std::string, std::string>> vehicle_info_rows(const obdcore::VehicleInfo& info) {
    Rows rows;
    // The vehicle's VIN: the first module's, as received.
    std::optional<std::string> vin;
    for (const auto& m : info.modules)
        if (m.vin) {
            vin = m.vin;
            break;
        }
    if (!vin && info.vin) vin = info.vin;  // a result put together without modules
    if (vin)
        add_vin_rows(rows, *vin);
    else
        rows.push_back({"VIN", NOT_REPORTED});

    // Each module's items under its name; a field no module reported once.
    auto per_module = [&](const std::string& label, auto items_of, const std::vector<std::string>& flat) {
        bool any = false;
        for (const auto& m : info.modules) {
            const std::vector<std::string>& items = items_of(m);
            if (items.empty()) continue;
            rows.push_back({labelled(label, m.module), listed(items)});
            any = true;
        }
        if (!any) rows.push_back({label, flat.empty() ? NOT_REPORTED : listed(flat)});
    };
    for (const auto& m : info.modules)  // a module whose VIN differs from the vehicle's
        if (m.vin && vin && *m.vin != *vin) rows.push_back({labelled("VIN", m.module), obdcore::escape_text(*m.vin)});
    per_module("Calibration IDs", [](const obdcore::ModuleInfo& m) -> const auto& { return m.calibration_ids; },
               info.calibration_ids);
    per_module("CVNs", [](const obdcore::ModuleInfo& m) -> const auto& { return m.cvns; }, info.cvns);
    per_module("ECU name", [](const obdcore::ModuleInfo& m) -> const auto& { return m.ecu_names; }, info.ecu_names);
    for (const auto& m : info.modules)
        if (m.in_use) rows.push_back({labelled("In-use performance", m.module), in_use_text(*m.in_use)});

    std::string pids = NOT_REPORTED;
    if (info.supported && !info.supported->empty()) pids = obdcore::pid_list_text(*info.supported);
    rows.push_back({"Protocol", obdcore::escape_text(obdcore::protocol_description(info.protocol))});
    rows.push_back({"Adapter", info.adapter.empty() ? NOT_REPORTED : obdcore::escape_text(info.adapter)});
    rows.push_back({"Supported mode 01 PIDs", pids});
    return rows;
}

std::string readiness_summary(const obdcore::Readiness& r) {
    return std::string("MIL ") + (r.mil_on ? "on" : "off") + ", " + std::to_string(r.stored_codes) + " stored code" +
           (r.stored_codes == 1 ? "" : "s") + ", " + (r.compression ? "compression ignition" : "spark ignition");
}

}  // namespace app
