#include "plot/review_curve.hpp"

#include <string_view>
#include <unordered_map>

namespace plot {

void review_curve(const obdcore::ReviewSeries& series, const obdcore::Pid& pid, const app::DisplayUnits& units,
                  bool normalize, const CurveRange& range, std::vector<double>& xs, std::vector<double>& ys) {
    series.reduce(range.lo, range.hi, range.origin, range.width_px, xs, ys);
    // Both conversions are linear, so the extremes the reduction kept are
    // still the extremes afterwards.
    if (normalize && app::DisplayUnits::has_range(pid)) {
        for (double& y : ys) y = app::DisplayUnits::percent_of_range(pid, y);
    } else if (units.converts(pid)) {
        for (double& y : ys) y = units.value(pid, obdcore::Number(y))->to_double();
    }
}

std::vector<const obdcore::ReviewSeries*> find_series(const obdcore::ReviewCapture& capture,
                                                      const std::vector<std::string>& keys) {
    std::unordered_map<std::string_view, std::size_t> wanted;
    for (std::size_t i = 0; i < keys.size(); ++i) wanted.emplace(keys[i], i);
    std::vector<const obdcore::ReviewSeries*> out(keys.size(), nullptr);
    for (const obdcore::ReviewSeries& s : capture.series())
        if (auto it = wanted.find(s.key()); it != wanted.end() && !out[it->second]) out[it->second] = &s;
    return out;
}

}  // namespace plot
