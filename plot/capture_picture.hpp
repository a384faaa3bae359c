// A picture of a capture without the window: the signals drawn on the
// window's multi-axis graph, with the profile's names and units and the
// colours the window gives them in turn, under a title line naming the
// profile, the capture's start and the range shown, and saved as the
// window's Save Graph As… saves (PNG, SVG or PDF by extension). Needs a
// QApplication (korvane-plot makes one, on the offscreen platform without
// a display).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "capture/review.hpp"
#include "profile/registry.hpp"

namespace plot {

// The largest picture drawn: bigger ones take gigabytes and minutes.
inline constexpr int MAX_PICTURE_SIDE = 8000;
inline constexpr long long MAX_PICTURE_PIXELS = 64'000'000;
// The most curves one picture draws: past that no line, colour or legend
// entry can be told apart.
inline constexpr std::size_t MAX_PICTURE_CURVES = 64;

struct PictureOptions {
    std::vector<std::string> keys;  // in curve order; the first owns the left axis
    // Seconds from the capture's first sample; absent: its start and end.
    std::optional<double> from, to;
    int width = 1280, height = 720;
    bool light = false;       // the light theme's background
    bool fahrenheit = false;  // temperatures in °F, as the window's Units menu
    std::string profile_name;  // for the title line
};

// Returns the error message on failure. A key the profile lacks is drawn
// under its key, without a unit.
std::optional<std::string> save_capture_picture(const obdcore::ReviewCapture& capture,
                                                const obdcore::PidRegistry& registry, const PictureOptions& opts,
                                                const QString& path);

}  // namespace plot
