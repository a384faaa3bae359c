// The colours of curves, in the window and in korvane-cli's pictures alike,
// and the contrast rule they are chosen by.
//
// Every colour lies in a band of middle lightness (relative luminance
// between about 0.14 and 0.27), so that a curve reads at a contrast of at
// least 3:1 against both graph backgrounds, the dark "#111" and the light
// "#fafafa" (the WCAG figure for lines and other graphical objects). The
// first eight are the most different in hue: a preset of eight signals
// gets them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace plot {

inline const std::array<const char*, 12> CURVE_COLORS{
    "#e6194B",  // red
    "#4363d8",  // blue
    "#2e9a3c",  // green
    "#d9650b",  // orange
    "#a64dd1",  // purple
    "#1a8fa6",  // cyan
    "#b38600",  // gold
    "#d22fc4",  // magenta
    "#9A6324",  // brown
    "#7d8c0a",  // olive
    "#8c8c8c",  // grey
    "#c8507f",  // rose
};

// The lowest contrast a curve has against either background.
inline constexpr double CURVE_CONTRAST = 3.0;
// The contrast text needs to be read at the axes' small size; below it an
// axis is labelled in the theme's text colour instead of its curve's.
inline constexpr double TEXT_CONTRAST = 4.5;

// WCAG relative luminance of a colour text such as "#e6194B" (0 black, 1 white).
double relative_luminance(const std::string& color);
// WCAG contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrast_ratio(const std::string& a, const std::string& b);

// The palette index for a new curve: the colour fewest of `in_use` (the
// indices of the curves shown now) have, the earliest of those on a tie.
std::size_t least_used_color(const std::vector<std::size_t>& in_use);

}  // namespace plot
