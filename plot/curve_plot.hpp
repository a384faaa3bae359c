// The operations both graph widgets offer, so the window can address the
// active one without knowing which it is. Keys are the signals' keys, texts
// are UTF-8, colours are colour texts such as "#e6194B".
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>

class QCustomPlot;

namespace plot {

class PlotNavigator;

// The signal's range (lowest, highest) in the values the curve is given.
using ValueRange = std::pair<double, double>;

class CurvePlot {
public:
    virtual ~CurvePlot() = default;

    // An empty curve for `key`, captioned `name` (the window passes
    // "{name} ({unit})"); the unit is kept with the curve. `range` is the
    // signal's range, for a graph that may have to draw it in % of it.
    virtual void add_curve(const std::string& key, const std::string& name, const std::string& unit,
                           const std::string& color, const std::optional<ValueRange>& range = std::nullopt) = 0;
    // Replace the curve's points (xs in seconds); a key without a curve is ignored.
    virtual void set_data(const std::string& key, const std::vector<double>& xs,
                          const std::vector<double>& ys) = 0;
    // A key without a curve is ignored.
    virtual void remove_curve(const std::string& key) = 0;
    virtual void clear() = 0;
    virtual void set_y_label(const std::string& text) = 0;
    virtual void set_background(const std::string& color) = 0;

    // Text shown after the curve's caption in the legend (the value under
    // the cursor); empty shows the caption alone. A key without a curve is
    // ignored.
    virtual void set_legend_note(const std::string& key, const QString& note) = 0;
    // Zoom, pan and the cursor on this plot's time axis.
    virtual PlotNavigator* navigator() const = 0;
    // The drawing surface, for saving a picture of it.
    virtual QCustomPlot* plot_canvas() const = 0;

    // For assistive technology: the plotted signals in legend order with
    // their latest plotted value and unit, "ICP 539.79 psi; RPM 0 rpm".
    virtual QString accessible_description() const = 0;
};

}  // namespace plot
