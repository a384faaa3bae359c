#include "single_plot.hpp"

#include <QVBoxLayout>

#include <qcustomplot.h>

#include "plot_style.hpp"

namespace gui {

namespace {
constexpr double GRID_OPACITY = 0.25;
constexpr int CURVE_WIDTH_PX = 2;
}  // namespace

SinglePlot::SinglePlot(QWidget* parent) : QWidget(parent), pw(new QCustomPlot(this)) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(pw);
    plot_style::setup(pw, GRID_OPACITY);
    plot_style::neutral_axis(pw->yAxis, QString());
    // Every axis follows its data at each replot, however many set_data
    // calls preceded it.
    connect(pw, &QCustomPlot::beforeReplot, pw, [this] { plot_style::autoscale(pw); });
    // The factory must be in place before the first accessibility event
    // (setAccessibleName sends one), which fixes the interface for good.
    plot_style::install_accessibility();
    setAccessibleName("Graph");
}

void SinglePlot::add_curve(const std::string& key, const std::string& name, const std::string& unit,
                           const std::string& color) {
    if (_curves.contains(key)) return;
    QCPGraph* g = pw->addGraph(pw->xAxis, pw->yAxis);
    g->setName(QString::fromStdString(name));
    g->setPen(QPen(plot_style::color(color), CURVE_WIDTH_PX));
    _curves.set(key, Curve{g, name, unit, std::nullopt});
    pw->replot(QCustomPlot::rpQueuedReplot);
    plot_style::notify_description_changed(this);
}

void SinglePlot::set_data(const std::string& key, const std::vector<double>& xs, const std::vector<double>& ys) {
    Curve* c = _curves.find(key);
    if (c == nullptr) return;
    plot_style::set_points(c->curve, xs, ys);
    c->last = ys.empty() ? std::nullopt : std::optional<double>(ys.back());
    pw->replot(QCustomPlot::rpQueuedReplot);
    plot_style::notify_description_changed(this);
}

void SinglePlot::remove_curve(const std::string& key) {
    Curve* c = _curves.find(key);
    if (c == nullptr) return;
    QCPGraph* g = c->curve;
    _curves.erase(key);
    // Removing the graph also drops its legend entry.
    pw->removeGraph(g);
    pw->replot(QCustomPlot::rpQueuedReplot);
    plot_style::notify_description_changed(this);
}

void SinglePlot::clear() {
    for (const auto& key : _curves.keys()) remove_curve(key);
}

void SinglePlot::set_y_label(const std::string& text) {
    pw->yAxis->setLabel(QString::fromStdString(text));
    pw->replot(QCustomPlot::rpQueuedReplot);
}

void SinglePlot::set_background(const std::string& color) {
    plot_style::set_background(pw, plot_style::color(color));
    pw->replot(QCustomPlot::rpQueuedReplot);
}

QString SinglePlot::accessible_description() const {
    std::vector<plot_style::DescribedCurve> out;
    for (const auto& [key, c] : _curves) out.push_back({c.name, c.unit, c.last});
    return plot_style::describe(out);
}

QCPGraph* SinglePlot::curve(const std::string& key) const {
    const Curve* c = _curves.find(key);
    return c ? c->curve : nullptr;
}

std::vector<std::string> SinglePlot::keys() const { return _curves.keys(); }

}  // namespace gui
