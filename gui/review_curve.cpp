#include "review_curve.hpp"

namespace gui {

void review_curve(const obdcore::ReviewSeries& series, const obdcore::Pid& pid, const DisplayUnits& units,
                  bool normalize, const CurveRange& range, std::vector<double>& xs, std::vector<double>& ys) {
    series.reduce(range.lo, range.hi, range.origin, range.width_px, xs, ys);
    // Both conversions are linear, so the extremes the reduction kept are
    // still the extremes afterwards.
    const double vmin = pid.vmin.to_double();
    const double vmax = pid.vmax.to_double();
    if (normalize && !(pid.vmax == pid.vmin)) {
        for (double& y : ys) y = (y - vmin) / (vmax - vmin) * 100.0;
    } else if (units.converts(pid)) {
        for (double& y : ys) y = units.value(pid, obdcore::Number(y))->to_double();
    }
}

}  // namespace gui
