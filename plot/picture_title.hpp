// The title line of a saved graph, the same from the window and from
// korvane-plot: the vehicle profile, when the capture began, and the time
// range the picture shows, as clock times and as seconds from the start.
#pragma once

#include <QString>
#include <string>

namespace plot {

// "Ford 6.0L Power Stroke  ·  capture of 2024-05-01 14:02:17  ·  shown
// 14:05:00 to 14:06:00 (180 to 240 s)". `origin` is the wall-clock time
// (seconds since the epoch) of 0 on the time axis, `lo` and `hi` the range
// shown in seconds from it. Times are local.
QString picture_title(const std::string& profile, double origin, double lo, double hi);

}  // namespace plot
