#include "plot/review_curve.hpp"

#include <string_view>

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
    // The capture's index makes each look-up constant time, so this stays
    // linear in the number of curves however wide the capture is.
    std::vector<const obdcore::ReviewSeries*> out;
    out.reserve(keys.size());
    for (const std::string& key : keys) out.push_back(capture.find(key));
    return out;
}

}  // namespace plot
