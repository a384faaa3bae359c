// One signal's curve drawn from review columns: the samples of a time range
// reduced per pixel, then converted as the views show values (°F when
// chosen, or % of the signal's range on the normalized graph). The window's
// reviewed graph and korvane-cli's pictures both draw through here.
#pragma once

#include <string>
#include <vector>

#include "capture/review.hpp"
#include "app/signal_display.hpp"
#include "profile/pid.hpp"

namespace plot {

struct CurveRange {
    double lo = 0.0, hi = 0.0;  // seconds from `origin`
    double origin = 0.0;        // wall-clock time of 0 on the time axis
    int width_px = 1000;        // pixels the range is drawn across
};

void review_curve(const obdcore::ReviewSeries& series, const obdcore::Pid& pid, const app::DisplayUnits& units,
                  bool normalize, const CurveRange& range, std::vector<double>& xs, std::vector<double>& ys);

// The series of each of `keys` (null where the capture has none), through
// the capture's key index: linear in the keys however many signals the
// capture holds.
std::vector<const obdcore::ReviewSeries*> find_series(const obdcore::ReviewCapture& capture,
                                                      const std::vector<std::string>& keys);

}  // namespace plot
