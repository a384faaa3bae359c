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
    bar->addWidget(new QLabel("  (off = true multi-axis, one Y scale per unit)", this));
    bar->addStretch();
    bar->addWidget(new QLabel(QString("window: %1s").arg(static_cast<int>(PLOT_WINDOW_S)), this));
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

void GraphPanel::add_curve(const std::string& key, const std::string& colour) {
    const obdcore::Pid* p = _session.registry().get(key);
    if (!p) return;
    active()->add_curve(key, obdcore::escape_text(_units.caption(*p)), obdcore::escape_text(_units.unit(*p)), colour);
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
    const int axis_px = shown->plot_canvas()->axisRect()->width();
    const int width = axis_px > 1 ? axis_px : FALLBACK_WIDTH_PX;
    const bool normalize = normalized();
    const plot::CurveRange range{view->lower, view->upper, t0, width};
    std::vector<double> xs, ys;
    for (const auto& [key, colour] : _curves) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        xs.clear();
        ys.clear();
        if (const obdcore::ReviewSeries* s = capture.find(key)) plot::review_curve(*s, *p, _units, normalize, range, xs, ys);
        shown->set_data(key, xs, ys);
    }
    if (normalize) _single->set_y_label("% of range");
}

void GraphPanel::show_cursor_values(const obdcore::ReviewCapture* capture, std::optional<double> x,
                                    std::optional<double> t0) {
    plot::CurvePlot* shown = active();
    for (const auto& [key, colour] : _curves) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        if (!x || !capture || !t0) {
            shown->set_legend_note(key, QString());
            continue;
        }
        const obdcore::ReviewSeries* s = capture->find(key);
        // As the table shows it: a state's text, else the number in its unit.
        shown->set_legend_note(
            key, gui::shown(_units.text(*p, number(s ? s->value_at(*x, *t0) : std::nullopt), true)));
    }
}

void GraphPanel::stop_navigation() {
    for (plot::CurvePlot* p : {static_cast<plot::CurvePlot*>(_multi), static_cast<plot::CurvePlot*>(_single)}) {
        p->navigator()->stop();
        for (const auto& [key, colour] : _curves) p->set_legend_note(key, QString());
    }
}

}  // namespace gui
