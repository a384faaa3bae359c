#include "plot/single_plot.hpp"

#include <QVBoxLayout>

#include <qcustomplot.h>

#include "plot/plot_navigator.hpp"
#include "plot/plot_style.hpp"

namespace plot {

namespace {
constexpr double GRID_OPACITY = 0.25;
constexpr int CURVE_WIDTH_PX = 2;
}  // namespace

SinglePlot::SinglePlot(QWidget* parent) : QWidget(parent), canvas(new QCustomPlot(this)) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(canvas);
    style::setup(canvas, GRID_OPACITY);
    style::neutral_axis(canvas->yAxis, QString());
    _nav = new PlotNavigator(canvas);
    // Every axis follows its data (or the navigator's time range) at each
    // replot, however many set_data calls preceded it.
    connect(canvas, &QCustomPlot::beforeReplot, canvas, [this] {
        style::autoscale(canvas, _nav->view());
        style::fit_layout(canvas);
    });
    // The factory must be in place before the first accessibility event
    // (setAccessibleName sends one), which fixes the interface for good.
    style::install_accessibility();
    setAccessibleName("Graph");
}

void SinglePlot::add_curve(const std::string& key, const std::string& name, const std::string& unit,
                           const std::string& color, const std::optional<ValueRange>&) {
    if (_curves.contains(key)) return;
    QCPGraph* g = canvas->addGraph(canvas->xAxis, canvas->yAxis);
    g->setName(QString::fromStdString(name));
    g->setPen(QPen(style::color(color), CURVE_WIDTH_PX));
    _curves.set(key, Curve{g, name, unit, std::nullopt});
    canvas->replot(QCustomPlot::rpQueuedReplot);
    style::notify_description_changed(this);
}

void SinglePlot::set_data(const std::string& key, const std::vector<double>& xs, const std::vector<double>& ys) {
    Curve* c = _curves.find(key);
    if (c == nullptr) return;
    style::set_points(c->curve, xs, ys);
    c->last = ys.empty() ? std::nullopt : std::optional<double>(ys.back());
    canvas->replot(QCustomPlot::rpQueuedReplot);
    style::notify_description_changed(this);
}

void SinglePlot::set_legend_note(const std::string& key, const QString& note) {
    Curve* c = _curves.find(key);
    if (c == nullptr) return;
    const QString caption = QString::fromStdString(c->name);
    c->curve->setName(note.isEmpty() ? caption : caption + "  " + note);
    canvas->replot(QCustomPlot::rpQueuedReplot);
}

void SinglePlot::remove_curve(const std::string& key) {
    Curve* c = _curves.find(key);
    if (c == nullptr) return;
    QCPGraph* g = c->curve;
    _curves.erase(key);
    // Removing the graph also drops its legend entry.
    canvas->removeGraph(g);
    canvas->replot(QCustomPlot::rpQueuedReplot);
    style::notify_description_changed(this);
}

void SinglePlot::clear() {
    for (const auto& key : _curves.keys()) remove_curve(key);
}

void SinglePlot::set_y_label(const std::string& text) {
    style::neutral_axis(canvas->yAxis, QString::fromStdString(text));
    canvas->replot(QCustomPlot::rpQueuedReplot);
}

void SinglePlot::set_background(const std::string& color) {
    style::set_background(canvas, style::color(color));
    style::neutral_axis(canvas->yAxis, style::full_label(canvas->yAxis));
    canvas->replot(QCustomPlot::rpQueuedReplot);
}

QString SinglePlot::accessible_description() const {
    // Once the left axis is labelled (the window labels it "% of range"
    // while it normalizes), the plotted values are in the axis's terms,
    // not in the signals' units.
    const std::string axis_unit = style::full_label(canvas->yAxis).toStdString();
    std::vector<style::DescribedCurve> out;
    for (const auto& [key, c] : _curves) out.push_back({c.name, c.unit, c.last, axis_unit.empty() ? c.unit : axis_unit});
    return style::describe(out);
}

QCPGraph* SinglePlot::curve(const std::string& key) const {
    const Curve* c = _curves.find(key);
    return c ? c->curve : nullptr;
}

std::vector<std::string> SinglePlot::keys() const { return _curves.keys(); }

}  // namespace plot
