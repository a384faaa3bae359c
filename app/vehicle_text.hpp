// The words the window and korvane-cli both show for what describes the
// vehicle: the rows of the vehicle information and the summary line of the
// lamp and monitor status.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "link/vehicle_reads.hpp"

namespace app {

// What a field the vehicle does not answer shows.
inline constexpr const char* NOT_REPORTED = "not reported";

// Label and text of every field, in display order: the VIN with its check
// digit, model year and manufacturer; each module's calibration IDs, CVNs,
// ECU names and in-use performance, labelled with the module ("CVNs
// (engine)") when the adapter names it; protocol, adapter, supported mode
// 01 PIDs. Every text from the vehicle or the adapter is escaped. A VIN
// that is not 17 characters of the VIN alphabet is shown as received and
// marked unchecked, with the characters it refused and their positions.
std::vector<std::pair<std::string, std::string>> vehicle_info_rows(const obdcore::VehicleInfo& info);

// Why `vin` is not a VIN: "'O' at position 14 not in the VIN alphabet
// (...)", "16 characters, not 17"; empty for a VIN.
std::string vin_problem(const std::string& vin);

// "spark ignition: ignition cycles 120, general denominator 80; Catalyst
// bank 1 45/60 (0.75); ..." (no ratio while a denominator is 0).
std::string in_use_text(const obdcore::InUsePerformance& p);

// "MIL on, 1 stored code, compression ignition".
std::string readiness_summary(const obdcore::Readiness& r);

}  // namespace app
