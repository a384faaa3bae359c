// What both graph widgets share: their look (text colours that follow the
// background, grid, compact axes, the legend above the data area), curve
// pens, the title line of pictures, and the accessibility text of a plot.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QString>

#include <qcustomplot.h>

class QCustomPlot;
class QCPAxis;
class QCPGraph;
class QObject;

namespace plot::style {

// Axes, tick labels, legend text and grid lines: a light grey on a dark
// background, a dark grey on a light one.
QColor foreground(const QCustomPlot* plot);
// The plot's background colour, as set_background set it.
QColor background(const QCustomPlot* plot);
QColor color(const std::string& text);
// Whether text in `c` reads on the plot's background (TEXT_CONTRAST).
bool readable(const QCustomPlot* plot, const QColor& c);

// Time axis "time (s)", grids on both axes with the given opacity, the
// legend in a row of its own above the data area (so it never covers a
// curve), compact axes, a click tolerance of 8 pixels, the dark background.
void setup(QCustomPlot* plot, double grid_opacity);
// Fit every value axis to the visible curves drawn against it, with a
// little room above and below, and the time axis to all of them. With a
// time range, the time axis shows it and the value axes fit the data in it.
void autoscale(QCustomPlot* plot, const std::optional<QCPRange>& time_range = std::nullopt);
// Lays the legend's entries out in as many columns as the plot's width
// takes, and shortens axis labels longer than their axis. Run before each
// layout (the plots do it on beforeReplot).
void fit_layout(QCustomPlot* plot);
// Lays the plot out now (a replot does it only when it runs), so that the
// data area's size is that of the widget's present size: what a curve is
// reduced to before its points are handed over.
void lay_out(QCustomPlot* plot);
// The plot background of a window theme ("dark" or "light").
const char* theme_background(const QString& theme);
// The whole widget's background; text, grid and legend follow it.
void set_background(QCustomPlot* plot, const QColor& c);
// An axis made small: short ticks, small type, tight padding, about five
// ticks with at most four significant digits.
void compact_axis(QCPAxis* axis);
// An axis's whole label (what is shown may be shortened to fit).
QString full_label(const QCPAxis* axis);
// An axis in the foreground colour with the given label.
void neutral_axis(QCPAxis* axis, const QString& label);
// An axis that speaks for one curve of colour `c`: labelled and drawn in
// that colour where its text reads on the background, otherwise in the
// foreground colour with the axis line in `c` as the colour mark.
void colored_axis(QCPAxis* axis, const QColor& c, const QString& label);
// Replace a curve's points; the time values arrive sorted.
void set_points(QCPGraph* g, const std::vector<double>& xs, const std::vector<double>& ys);

// The title line of a picture: a row above the legend while `title` is
// not empty; an empty title removes it.
void set_title(QCustomPlot* plot, const QString& title);
QString title(const QCustomPlot* plot);

// One entry of a plot's accessible description.
struct DescribedCurve {
    std::string caption;  // "{name} ({unit})" as the window gives it
    std::string unit;
    std::optional<double> last;
    std::string value_unit;  // what the plotted values are in
};
// "ICP 539.79 psi; RPM 0 rpm": the caption without its "(unit)" suffix,
// the latest value in %g ("--" before any data) and the unit.
QString describe(const std::vector<DescribedCurve>& curves);

// Plots get an accessible interface whose description is computed when it
// is asked for, so nothing is built per refresh unless a reader listens.
void install_accessibility();
// Tell listening assistive technology, at most once per event-loop pass,
// that the description of `plot` changed.
void notify_description_changed(QObject* plot);

}  // namespace plot::style
