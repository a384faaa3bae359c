#include "app/vehicle_text.hpp"

namespace app {

namespace {

// Text from the adapter with control characters written "\xNN", so that
// it cannot steer a terminal.
std::string printable(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            out += std::string("\\x") + digits[c >> 4] + digits[c & 0xF];
        else
            out.push_back(ch);
    }
    return out;
}

std::string listed(const std::vector<std::string>& items) {
    if (items.empty()) return NOT_REPORTED;
    std::string out;
    for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> vehicle_info_rows(const obdcore::VehicleInfo& info) {
    std::string vin = NOT_REPORTED;
    if (info.vin) {
        vin = *info.vin;
        if (!obdcore::is_valid_vin(vin)) vin += "  (unchecked: not 17 characters of the VIN alphabet)";
    }
    std::string pids = NOT_REPORTED;
    if (info.supported && !info.supported->empty()) pids = obdcore::pid_list_text(*info.supported);
    return {
        {"VIN", vin},
        {"Calibration IDs", listed(info.calibration_ids)},
        {"CVNs", listed(info.cvns)},
        {"ECU name", listed(info.ecu_names)},
        {"Protocol", printable(obdcore::protocol_description(info.protocol))},
        {"Adapter", info.adapter.empty() ? NOT_REPORTED : printable(info.adapter)},
        {"Supported mode 01 PIDs", pids},
    };
}

std::string readiness_summary(const obdcore::Readiness& r) {
    return std::string("MIL ") + (r.mil_on ? "on" : "off") + ", " + std::to_string(r.stored_codes) + " stored code" +
           (r.stored_codes == 1 ? "" : "s") + ", " + (r.compression ? "compression ignition" : "spark ignition");
}

}  // namespace app
