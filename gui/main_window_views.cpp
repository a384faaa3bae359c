// The window's side of the graph and gauge pages: the graph page with its
// Normalize switch, the redraw from the store, and the gauge specs.
#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "curve_plot.hpp"
#include "gauge_grid.hpp"
#include "main_window.hpp"
#include "multi_axis_plot.hpp"
#include "single_plot.hpp"

namespace gui {

QWidget* MainWindow::_build_graph_page() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);

    auto* bar = new QHBoxLayout;
    norm_chk = new QCheckBox("Normalize (% of range)", page);
    connect(norm_chk, &QCheckBox::toggled, this, [this](bool on) { _set_normalize(on); });
    bar->addWidget(norm_chk);
    bar->addWidget(new QLabel("  (off = true multi-axis, one Y scale per unit)", page));
    bar->addStretch();
    bar->addWidget(new QLabel(QString("window: %1s").arg(static_cast<int>(PLOT_WINDOW_S)), page));
    v->addLayout(bar);

    graph_stack = new QStackedWidget(page);
    multi = new MultiAxisPlot(graph_stack);
    single = new SinglePlot(graph_stack);
    graph_stack->addWidget(multi);
    graph_stack->addWidget(single);
    v->addWidget(graph_stack, 1);
    return page;
}

CurvePlot* MainWindow::_graph() const {
    if (norm_chk->isChecked()) return single;
    return multi;
}

void MainWindow::_sync_norm_from_menu() { norm_chk->setChecked(norm_act->isChecked()); }

void MainWindow::_set_normalize(bool on) {
    norm_act->setChecked(on);
    multi->clear();
    single->clear();
    graph_stack->setCurrentIndex(on ? 1 : 0);
    _readd_curves();
    _apply_theme();
    _redraw_curves(!ctl->connected);
}

void MainWindow::_readd_curves() {
    CurvePlot* g = _graph();
    for (const auto& [key, colour] : curves) {
        const obdcore::Pid* p = ctl->reg->get(key);
        if (!p) continue;
        const std::string unit = _dunit(*p);
        g->add_curve(key, p->name + " (" + unit + ")", unit, colour);
    }
}

void MainWindow::_redraw_curves(bool static_) {
    if (!ctl->t0) return;
    const double t0 = *ctl->t0;
    std::optional<double> since;
    if (!static_) since = t0 + std::max(0.0, ctl->now() - PLOT_WINDOW_S);
    const bool normalize = norm_chk->isChecked();
    CurvePlot* active = _graph();
    std::vector<double> xs, ys;
    for (const auto& [key, colour] : curves) {
        const obdcore::Pid* p = ctl->reg->get(key);
        if (!p) continue;
        xs.clear();
        ys.clear();
        const double vmin = p->vmin.to_double();
        const double vmax = p->vmax.to_double();
        const bool scale = normalize && !(p->vmax == p->vmin);
        for (const obdcore::Sample& s : ctl->store->channel(key).series(since)) {
            if (!s.v) continue;
            xs.push_back(s.t - t0);
            if (scale)
                ys.push_back((s.v->to_double() - vmin) / (vmax - vmin) * 100.0);
            else
                ys.push_back(_dval(*p, s.v)->to_double());
        }
        active->set_data(key, xs, ys);
    }
    if (normalize) single->set_y_label("% of range");
}

GaugeZones MainWindow::_dzones(const obdcore::Pid& p) const {
    const bool convert = _temp_f && _is_temp(p);
    auto shown = [&](const std::optional<obdcore::Number>& x) -> std::optional<obdcore::Number> {
        if (!x || !convert) return x;
        return obdcore::Number(x->to_double() * 9.0 / 5.0 + 32.0);
    };
    return GaugeZones{shown(p.warn_hi), shown(p.redline_hi), shown(p.warn_lo), shown(p.redline_lo)};
}

void MainWindow::_refresh_gauges() {
    std::vector<GaugeSpec> specs;
    for (const auto& [key, colour] : curves) {
        const obdcore::Pid* p = ctl->reg->get(key);
        if (!p) continue;
        specs.push_back(GaugeSpec{key, p->name, _dunit(*p), *_dval(*p, p->vmin), *_dval(*p, p->vmax), _dzones(*p)});
    }
    gauges->rebuild(specs);
}

}  // namespace gui
