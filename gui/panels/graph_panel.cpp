#include "panels/graph_panel.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <vector>

#include <qcustomplot.h>

#include "plot/curve_plot.hpp"
#include "plot/multi_axis_plot.hpp"
#include "plot/plot_navigator.hpp"
#include "plot/picture_title.hpp"
#include "plot/plot_style.hpp"
#include "plot/review_curve.hpp"
#include "plot/single_plot.hpp"
#include "shown_text.hpp"

namespace gui {

namespace {

// Pixels a reduced curve is drawn for before the plot is laid out.
constexpr int FALLBACK_WIDTH_PX = 1000;

std::optional<obdcore::Number> number(const std::optional<double>& v) {
    return v ? std::optional<obdcore::Number>(obdcore::Number(*v)) : std::nullopt;
}

}  // namespace

GraphPanel::GraphPanel(const app::Session& session, const obdcore::OrderedMap<std::string, std::string>& curves,
                       const app::DisplayUnits& units, QWidget* parent)
    : QWidget(parent), _session(session), _curves(curves), _units(units) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);

    auto* bar = new QHBoxLayout;
    _normalize = new QCheckBox("Normalize (% of range)", this);
    connect(_normalize, &QCheckBox::toggled, this, &GraphPanel::normalize_toggled);
    bar->addWidget(_normalize);
    bar->addWidget(new QLabel("  (off: one axis per unit)", this));
    bar->addStretch();
    _window_label = new QLabel(this);
    bar->addWidget(_window_label);
    show_time_window(PLOT_WINDOW_S);
    v->addLayout(bar);

    _stack = new QStackedWidget(this);
    _multi = new plot::MultiAxisPlot(_stack);
    _single = new plot::SinglePlot(_stack);
    _stack->addWidget(_multi);
    _stack->addWidget(_single);
    v->addWidget(_stack, 1);

    // Each plot's navigator speaks only while its plot is the one shown.
    for (plot::CurvePlot* p : {static_cast<plot::CurvePlot*>(_multi), static_cast<plot::CurvePlot*>(_single)}) {
        plot::PlotNavigator* nav = p->navigator();
        connect(nav, &plot::PlotNavigator::view_changed, this, [this, p] {
            if (p == active()) emit view_changed();
        });
        connect(nav, &plot::PlotNavigator::cursor_moved, this, [this, p](std::optional<double> x) {
            if (p == active()) emit cursor_moved(x);
        });
        connect(nav, &plot::PlotNavigator::pinned_changed, this, [this, p] {
            if (p == active()) emit pinned_changed();
        });
    }
}

plot::CurvePlot* GraphPanel::active() const {
    if (_normalize->isChecked()) return _single;
    return _multi;
}

plot::PlotNavigator* GraphPanel::navigator() const { return active()->navigator(); }

bool GraphPanel::normalized() const { return _normalize->isChecked(); }

bool GraphPanel::switch_plot(bool normalize, bool reviewing) {
    plot::PlotNavigator* from =
        (normalize ? static_cast<plot::CurvePlot*>(_multi) : static_cast<plot::CurvePlot*>(_single))->navigator();
    const std::optional<QCPRange> view = from->view();
    const QCPRange full = from->full();
    const std::optional<double> pin = from->pinned();
    from->stop();
    _multi->clear();
    _single->clear();
    _stack->setCurrentIndex(normalize ? 1 : 0);
    readd_curves();
    if (!view || !reviewing) return false;
    navigator()->start(full.lower, full.upper, view->lower, view->upper);
    navigator()->pin(pin);
    return true;
}

void GraphPanel::set_background(const QString& theme) {
    _multi->set_background(plot::style::theme_background(theme));
    _single->set_background(plot::style::theme_background(theme));
}

void GraphPanel::show_time_window(double seconds) {
    const QString text = seconds >= 120 ? QStringLiteral("%1 min").arg(seconds / 60) : QStringLiteral("%1 s").arg(seconds);
    _window_label->setText(QStringLiteral("window: %1").arg(text));
}

void GraphPanel::set_time_origin(std::optional<double> wall_time) {
    _multi->navigator()->set_origin(wall_time);
    _single->navigator()->set_origin(wall_time);
}

QString GraphPanel::picture_title() const {
    const std::optional<double> t0 = _session.captures().t0();
    if (!t0) return {};
    const QCPRange shown = active()->plot_canvas()->xAxis->range();
    return plot::picture_title(_session.profile().name(), *t0, shown.lower, shown.upper);
}

void GraphPanel::add_curve(const std::string& key, const std::string& colour) {
    const obdcore::Pid* p = _session.registry().get(key);
    if (!p) return;
    active()->add_curve(key, obdcore::escape_text(_units.caption(*p)), obdcore::escape_text(_units.unit(*p)), colour,
                        _units.range(*p));
}

void GraphPanel::remove_curve(const std::string& key) {
    _multi->remove_curve(key);
    _single->remove_curve(key);
}

void GraphPanel::clear() {
    _multi->clear();
    _single->clear();
}

void GraphPanel::readd_curves() {
    const plot::MultiAxisPlot::Batch batch(*_multi);  // one layout for them all
    for (const auto& [key, colour] : _curves) add_curve(key, colour);
}

void GraphPanel::draw_store(obdcore::TimeSeriesStore& store, double t0, std::optional<double> since) {
    const bool normalize = normalized();
    plot::CurvePlot* shown = active();
    std::vector<double> xs, ys;
    for (const auto& [key, colour] : _curves) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        xs.clear();
        ys.clear();
        const bool scale = normalize && app::DisplayUnits::has_range(*p);
        for (const obdcore::Sample& s : store.channel(key).series(since)) {
            if (!s.v) continue;
            xs.push_back(s.t - t0);
            if (scale)
                ys.push_back(app::DisplayUnits::percent_of_range(*p, s.v->to_double()));
            else
                ys.push_back(_units.value(*p, s.v)->to_double());
        }
        shown->set_data(key, xs, ys);
    }
    if (normalize) _single->set_y_label("% of range");
}

void GraphPanel::draw_review(const obdcore::ReviewCapture& capture, double t0) {
    plot::CurvePlot* shown = active();
    const std::optional<QCPRange> view = shown->navigator()->view();
    if (!view) return;
    plot::style::lay_out(shown->plot_canvas());  // the data area's width now, not at the last replot
    const int axis_px = shown->plot_canvas()->axisRect()->width();
    const int width = axis_px > 1 ? axis_px : FALLBACK_WIDTH_PX;
    const bool normalize = normalized();
    const plot::CurveRange range{view->lower, view->upper, t0, width};
    const std::vector<std::string> keys = _curves.keys();
    const std::vector<const obdcore::ReviewSeries*> series = plot::find_series(capture, keys);
    std::vector<double> xs, ys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const obdcore::Pid* p = _session.registry().get(keys[i]);
        if (!p) continue;
        xs.clear();
        ys.clear();
        if (series[i]) plot::review_curve(*series[i], *p, _units, normalize, range, xs, ys);
        shown->set_data(keys[i], xs, ys);
    }
    if (normalize) _single->set_y_label("% of range");
}

void GraphPanel::show_cursor_values(const obdcore::ReviewCapture* capture, std::optional<double> x,
                                    std::optional<double> t0) {
    plot::CurvePlot* shown = active();
    const std::vector<std::string> keys = _curves.keys();
    const bool at_time = x && capture && t0;
    const std::vector<const obdcore::ReviewSeries*> series =
        at_time ? plot::find_series(*capture, keys) : std::vector<const obdcore::ReviewSeries*>(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const obdcore::Pid* p = _session.registry().get(keys[i]);
        if (!p) continue;
        if (!at_time) {
            shown->set_legend_note(keys[i], QString());
            continue;
        }
        const obdcore::ReviewSeries* s = series[i];
        // As the table shows it: a state's text, else the number in its unit.
        shown->set_legend_note(
            keys[i], gui::shown(_units.text(*p, number(s ? s->value_at(*x, *t0) : std::nullopt), true)));
    }
}

void GraphPanel::stop_navigation() {
    for (plot::CurvePlot* p : {static_cast<plot::CurvePlot*>(_multi), static_cast<plot::CurvePlot*>(_single)}) {
        p->navigator()->stop();
        for (const auto& [key, colour] : _curves) p->set_legend_note(key, QString());
    }
}

}  // namespace gui
