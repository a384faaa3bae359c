/*
 * Turns a monitor-test read into display groups: newer tests are merged into one group per monitor
 * and module title, and older-protocol tests get one group per module. Every text is escaped, and
 * values get as many decimals as their scaling step needs. Finally failed rows and failed groups
 * are moved to the front, each keeping its order otherwise.
 */
#include "app/monitor_text.hpp"

#include <algorithm>
#include <cstdio>

#include "base/escape.hpp"
#include "link/test_scaling.hpp"

namespace app {

namespace {

std::string hex_id(int id) {
    char buf[8];
    // Only the low byte is shown, so 0x1FF prints as $FF.
    std::snprintf(buf, sizeof buf, "$%02X", id & 0xFF);
    return buf;
}

// A scaled value with as many decimals as the scaling's step needs; the
// raw number (signed as the ID says) when there is no scaling.
std::string value_text(int uas, std::uint16_t raw, const std::optional<double>& scaled) {
    if (!scaled) return std::to_string(obdcore::raw_test_value(uas, raw));
    int decimals = 0;
    if (auto s = obdcore::unit_scaling(uas))
        for (double step = s->factor; step < 0.999999 && decimals < 6; step *= 10) ++decimals;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, *scaled);
    return buf;
}

std::string titled(const std::string& name, const std::string& module) {
    return obdcore::escape_text(module.empty() ? name : name + " (" + module + ")");
}

}  // namespace

const char* result_text(const std::optional<bool>& passed) {
    if (!passed) return "raw";
    return *passed ? "passed" : "FAILED";
}

std::vector<MonitorGroup> monitor_groups(const obdcore::MonitorTestsRead& read) {
    std::vector<MonitorGroup> groups;
    for (const auto& module : read.modules) {
        // CAN: one group per monitor, in the order the monitors came.
        for (const auto& t : module.tests) {
            const std::string title = titled(obdcore::monitor_name(t.mid), module.module);
            // Groups are found by title, so tests of one monitor and module that arrive apart
            // still share a group.
            auto g = std::find_if(groups.begin(), groups.end(), [&](const MonitorGroup& x) { return x.title == title; });
            if (g == groups.end()) g = groups.insert(groups.end(), MonitorGroup{title, {}, false});
            g->rows.push_back({obdcore::escape_text(obdcore::monitor_test_name(t.mid, t.tid)),
                               value_text(t.uas, t.raw_value, t.value), value_text(t.uas, t.raw_min, t.min),
                               value_text(t.uas, t.raw_max, t.max), "", obdcore::escape_text(t.unit), t.passed});
            g->failed = g->failed || !t.passed;
        }
        // The older protocols: the module's tests as sent, by test ID.
        if (!module.legacy.empty()) {
            MonitorGroup g{titled("Test results", module.module), {}, false};
            for (const auto& t : module.legacy)
                g.rows.push_back({"Test " + hex_id(t.tid) + ", component " + hex_id(t.component), std::to_string(t.value),
                                  "", "", std::to_string(t.limit), "", std::nullopt});
            groups.push_back(std::move(g));
        }
    }
    for (auto& g : groups)
        std::stable_partition(g.rows.begin(), g.rows.end(), [](const MonitorTestRow& r) { return r.passed == false; });
    std::stable_partition(groups.begin(), groups.end(), [](const MonitorGroup& g) { return g.failed; });
    return groups;
}

}  // namespace app
