// The on-board monitor test read (mode 06) over any link's query(): the
// supported IDs ("0600", then "0620" ... while the last range marks the
// next), then each supported ID's results, every module's answer decoded on
// its own by link/monitor_tests.hpp. On CAN the IDs are monitors and each
// answer holds that monitor's scaled tests; on the older protocols they are
// test IDs whose results come raw.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "link/monitor_tests.hpp"
#include "link/vehicle_reads.hpp"

namespace obdcore {

// One module's results, in the order they came.
struct ModuleMonitorTests {
    std::string module;  // "engine", its address, or empty without headers
    std::vector<MonitorTest> tests;          // CAN
    std::vector<LegacyMonitorTest> legacy;   // the older protocols
};

struct MonitorTestsRead {
    // Some module answered the first supported-ID request.
    bool answered = false;
    bool can = true;
    std::set<int> supported;  // monitor IDs on CAN, test IDs otherwise
    std::vector<ModuleMonitorTests> modules;
};

// The whole read.
MonitorTestsRead read_monitor_tests(AdapterLink& link);
// The same as steps: the supported IDs, then eight steps that each read
// an equal share of them (a step with no share sends nothing), so that
// polls run between them.
std::vector<ReadStep<MonitorTestsRead>> monitor_test_steps();

}  // namespace obdcore
