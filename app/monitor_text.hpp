// What the window and korvane-cli both show of the on-board monitor test
// results: a group per monitor (and module), its tests with value, limits,
// unit and result, failed tests first; the groups with a failed test first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/monitor_reads.hpp"

namespace app {

struct MonitorTestRow {
    std::string test;   // "Test $01", "Manufacturer test $81", a standard name
    std::string value;  // "100.00", or the raw number where no scaling is known
    std::string min;    // empty where the protocol gives none
    std::string max;
    // The older protocols' one limit, raw; whether it is a minimum or a
    // maximum is the manufacturer's to say.
    std::string limit;
    std::string unit;
    // Absent where the result cannot be judged (the older protocols).
    std::optional<bool> passed;
};

struct MonitorGroup {
    std::string title;  // "Boost pressure control bank 1 (engine)", escaped
    std::vector<MonitorTestRow> rows;
    bool failed = false;  // some test failed
};

// The groups of `read`, in display order; every text escaped.
std::vector<MonitorGroup> monitor_groups(const obdcore::MonitorTestsRead& read);

// "passed", "FAILED", "raw" (no judgement).
const char* result_text(const std::optional<bool>& passed);

}  // namespace app
