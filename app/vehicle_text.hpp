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

// Label and text of every field, in display order: VIN, calibration IDs,
// CVNs, ECU name, protocol, adapter, supported mode 01 PIDs. A VIN that
// fails the check is shown as received and marked unchecked.
std::vector<std::pair<std::string, std::string>> vehicle_info_rows(const obdcore::VehicleInfo& info);

// "MIL on, 1 stored code, compression ignition".
std::string readiness_summary(const obdcore::Readiness& r);

}  // namespace app
