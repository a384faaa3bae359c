// Pictures of a plot to share: PNG, SVG or PDF, chosen by the file name's
// extension, drawn as the plot shows (background, axes, legend, range).
#pragma once

#include <optional>
#include <string>

#include <QString>

class QCustomPlot;

namespace plot {

// The formats a picture can be saved in, as a file dialog filter.
extern const QString PICTURE_FILTER;

// Saves `plot` at its current size to `path`, with `title` as a line above
// the legend when it is not empty (the plot on screen keeps none). The
// file is written beside its target and renamed over it, so a failure
// leaves an existing file whole. Returns the error message on failure: an
// unknown extension, a target that is not a regular file, or the system's
// reason.
std::optional<std::string> save_plot(QCustomPlot* plot, const QString& path, const QString& title = {});

}  // namespace plot
