#include "panels/live_views.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include <qcustomplot.h>

#include "capture/review.hpp"
#include "review_curve.hpp"
#include "widgets/curve_plot.hpp"
#include "widgets/gauge_grid.hpp"
#include "widgets/multi_axis_plot.hpp"
#include "widgets/plot_navigator.hpp"
#include "widgets/single_plot.hpp"

namespace gui {

namespace {

// The role under which a table cell keeps the stored value it shows, so a
// unit switch while disconnected can show the same value in the new unit.
constexpr int RAW_ROLE = Qt::UserRole;


QTableWidgetItem* cell(QTableWidget* t, int row, int col) {
    QTableWidgetItem* it = t->item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        t->setItem(row, col, it);
    }
    return it;
}

std::optional<obdcore::Number> number(const std::optional<double>& v) {
    return v ? std::optional<obdcore::Number>(obdcore::Number(*v)) : std::nullopt;
}

// Pixels a reduced curve is drawn for before the plot is laid out.
constexpr int FALLBACK_WIDTH_PX = 1000;

// Writes a value cell and remembers the stored value behind it.
void set_value_cell(QTableWidget* t, int row, int col, const obdcore::Pid& p, const DisplayUnits& units,
                    const std::optional<obdcore::Number>& stored) {
    QTableWidgetItem* it = cell(t, row, col);
    it->setText(QString::fromStdString(units.text(p, stored, false)));
    it->setData(RAW_ROLE, stored ? QVariant(stored->to_double()) : QVariant());
}

}  // namespace

const char* theme_background(const QString& theme) { return theme == "light" ? "#fafafa" : "#111"; }

LiveViews::LiveViews(app::Session& session, QWidget* parent) : QStackedWidget(parent), _session(session) {
    addWidget(build_graph_page());
    _table = build_table();
    addWidget(_table);
    _gauges = new GaugeGrid(this);
    addWidget(_gauges);
    set_theme(_theme);
    populate_table_rows();
    _timer = new QTimer(this);
    _timer->setInterval(REFRESH_MS);
    connect(_timer, &QTimer::timeout, this, [this] { refresh(); });
    // Each plot's navigator speaks only while its plot is the one shown.
    for (CurvePlot* plot : {static_cast<CurvePlot*>(_multi), static_cast<CurvePlot*>(_single)}) {
        PlotNavigator* nav = plot->navigator();
        connect(nav, &PlotNavigator::view_changed, this, [this, plot] {
            if (plot != graph()) return;
            if (auto capture = review()) redraw_review(*capture);
        });
        connect(nav, &PlotNavigator::cursor_moved, this, [this, plot](std::optional<double> x) {
            if (plot == graph()) show_cursor_values(x);
        });
        connect(nav, &PlotNavigator::pinned_changed, this, [this, plot] {
            if (plot != graph()) return;
            refresh_table();
            refresh_gauge_values();
        });
    }
}

QWidget* LiveViews::build_graph_page() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);

    auto* bar = new QHBoxLayout;
    _normalize = new QCheckBox("Normalize (% of range)", page);
    connect(_normalize, &QCheckBox::toggled, this, [this](bool on) { set_normalized(on); });
    bar->addWidget(_normalize);
    bar->addWidget(new QLabel("  (off = true multi-axis, one Y scale per unit)", page));
    bar->addStretch();
    bar->addWidget(new QLabel(QString("window: %1s").arg(static_cast<int>(PLOT_WINDOW_S)), page));
    v->addLayout(bar);

    _graph_stack = new QStackedWidget(page);
    _multi = new MultiAxisPlot(_graph_stack);
    _single = new SinglePlot(_graph_stack);
    _graph_stack->addWidget(_multi);
    _graph_stack->addWidget(_single);
    v->addWidget(_graph_stack, 1);
    return page;
}

QTableWidget* LiveViews::build_table() {
    auto* t = new QTableWidget(0, 6, this);
    t->setHorizontalHeaderLabels({"Signal", "Value", "Unit", "Min", "Max", "Conf"});
    t->horizontalHeader()->setStretchLastSection(true);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAccessibleName("Signal table");
    return t;
}

void LiveViews::populate_table_rows() {
    const auto pids = _session.registry().all();
    _table->setRowCount(static_cast<int>(pids.size()));
    _table_row.clear();
    int r = 0;
    for (const obdcore::Pid* p : pids) {
        _table_row[p->key] = r;
        _table->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(p->name)));
        _table->setItem(r, 1, new QTableWidgetItem("--"));
        _table->setItem(r, 2, new QTableWidgetItem(QString::fromStdString(_units.unit(*p))));
        _table->setItem(r, 3, new QTableWidgetItem("--"));
        _table->setItem(r, 4, new QTableWidgetItem("--"));
        _table->setItem(r, 5, new QTableWidgetItem(QString::fromStdString(p->confidence)));
        ++r;
    }
    _table->resizeColumnsToContents();
    // The cells start as "--"; leave room for the longest number text the
    // refresh writes, so live values are not elided.
    const int widest = _table->fontMetrics().horizontalAdvance("-1.23457e+06") + 12;
    for (int col : {1, 3, 4}) _table->setColumnWidth(col, std::max(_table->columnWidth(col), widest));
}

// ---- curves -----------------------------------------------------------------

void LiveViews::add_curve(const std::string& key) {
    const obdcore::Pid* p = _session.registry().get(key);
    if (!p) return;
    const std::string colour = CURVE_COLORS[static_cast<std::size_t>(_color_i) % CURVE_COLORS.size()];
    ++_color_i;
    _curves.set(key, colour);
    graph()->add_curve(key, _units.caption(*p), _units.unit(*p), colour);
    rebuild_gauges();
    if (auto capture = review()) {
        redraw_review(*capture);
        show_cursor_values(navigator()->cursor());
        refresh_gauge_values();
    }
}

void LiveViews::remove_curve(const std::string& key) {
    if (!_curves.erase(key)) return;
    _multi->remove_curve(key);
    _single->remove_curve(key);
    rebuild_gauges();
}

void LiveViews::remove_all_curves() {
    for (const std::string& key : _curves.keys()) remove_curve(key);
}

void LiveViews::reset_for_profile() {
    _curves.clear();
    _color_i = 0;
    _multi->clear();
    _single->clear();
    rebuild_gauges();
    populate_table_rows();
}

void LiveViews::readd_curves() {
    CurvePlot* g = graph();
    for (const auto& [key, colour] : _curves) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        g->add_curve(key, _units.caption(*p), _units.unit(*p), colour);
    }
}

// ---- display ------------------------------------------------------------------

CurvePlot* LiveViews::graph() const {
    if (_normalize->isChecked()) return _single;
    return _multi;
}

bool LiveViews::normalized() const { return _normalize->isChecked(); }

void LiveViews::set_normalized(bool on) {
    if (_normalize->isChecked() != on) {
        _normalize->setChecked(on);  // comes back here through toggled
        return;
    }
    // A reviewed graph keeps its range and pinned cursor across the switch.
    PlotNavigator* from = (on ? static_cast<CurvePlot*>(_multi) : static_cast<CurvePlot*>(_single))->navigator();
    const std::optional<QCPRange> view = from->view();
    const QCPRange full = from->full();
    const std::optional<double> pin = from->pinned();
    from->stop();
    _multi->clear();
    _single->clear();
    _graph_stack->setCurrentIndex(on ? 1 : 0);
    readd_curves();
    set_theme(_theme);
    if (view && review()) {
        navigator()->start(full.lower, full.upper, view->lower, view->upper);
        navigator()->pin(pin);
    } else {
        redraw_graph(!_session.is_connected());
    }
    emit normalized_changed(on);
}

void LiveViews::set_theme(const QString& theme) {
    _theme = theme;
    _multi->set_background(theme_background(_theme));
    _single->set_background(theme_background(_theme));
}

void LiveViews::set_fahrenheit(bool on) {
    if (on == _units.fahrenheit) return;
    _units.fahrenheit = on;
    _multi->clear();
    _single->clear();
    readd_curves();
    reshow_table_units();
    rebuild_gauges();
    if (_session.is_connected()) {
        refresh();
    } else {
        redraw_graph(true);
        if (review()) {
            refresh_table();
            refresh_gauge_values();
        }
    }
    if (review()) {
        if (_paused) redraw_graph();  // refresh() leaves a paused graph alone
        show_cursor_values(navigator()->cursor());
    }
}

void LiveViews::reshow_table_units() {
    const bool live = _session.is_connected();
    for (const auto& [key, r] : _table_row) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        cell(_table, r, 2)->setText(QString::fromStdString(_units.unit(*p)));
        if (live) continue;
        // Disconnected, nothing refreshes: show the values of the last
        // refresh in the new unit rather than old numbers under a new unit.
        for (int col : {1, 3, 4}) {
            QTableWidgetItem* it = cell(_table, r, col);
            const QVariant raw = it->data(RAW_ROLE);
            if (raw.isValid()) it->setText(QString::fromStdString(_units.text(*p, obdcore::Number(raw.toDouble()), false)));
        }
    }
}

// ---- refresh ------------------------------------------------------------------

void LiveViews::start_refresh() {
    stop_navigation();
    _timer->start();
    emit live_changed(true);
}

void LiveViews::stop_refresh() {
    _timer->stop();
    set_paused(false);
    stop_navigation();
    emit live_changed(false);
}

bool LiveViews::refreshing() const { return _timer->isActive(); }

void LiveViews::refresh() {
    if (!_session.is_connected()) return;
    refresh_table();
    if (currentIndex() == gauge_page)
        refresh_gauge_values();
    else if (!_paused)
        redraw_graph();
    emit refreshed();
}

// Connected, the store's latest value and session extremes (a pinned cursor
// on the paused graph shows its time's value instead of the latest);
// reviewing a capture, its value and its extremes over the whole capture.
LiveViews::Shown LiveViews::shown(const std::string& key) const {
    const auto capture = review();
    const bool live = _session.is_connected() || !capture;
    Shown out;
    if (live) {
        const obdcore::TimeSeriesStore& store = _session.store();
        out.value = store.latest(key);
        std::tie(out.lo, out.hi) = store.minmax(key);
    } else if (const obdcore::ReviewSeries* s = capture->find(key)) {
        out.lo = number(s->min());
        out.hi = number(s->max());
    }
    if (capture && (!live || pinned())) out.value = review_value(*capture, key);
    return out;
}

void LiveViews::refresh_table() {
    for (const auto& [key, r] : _table_row) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        const Shown s = shown(key);
        set_value_cell(_table, r, 1, *p, _units, s.value);
        set_value_cell(_table, r, 3, *p, _units, s.lo);
        set_value_cell(_table, r, 4, *p, _units, s.hi);
    }
}

void LiveViews::refresh_gauge_values() {
    for (const auto& [key, colour] : _curves) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        const Shown s = shown(key);
        _gauges->set_value(key, _units.value(*p, s.value), _units.value(*p, s.hi));
    }
}

void LiveViews::redraw_graph(bool whole) {
    if (auto capture = review()) {
        redraw_review(*capture);
        return;
    }
    const std::optional<double> t0 = _session.t0();
    if (!t0) return;
    std::optional<double> since;
    if (!whole) since = *t0 + std::max(0.0, _session.now() - PLOT_WINDOW_S);
    const bool normalize = normalized();
    CurvePlot* active = graph();
    std::vector<double> xs, ys;
    for (const auto& [key, colour] : _curves) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        xs.clear();
        ys.clear();
        const bool scale = normalize && DisplayUnits::has_range(*p);
        for (const obdcore::Sample& s : _session.store().channel(key).series(since)) {
            if (!s.v) continue;
            xs.push_back(s.t - *t0);
            if (scale)
                ys.push_back(DisplayUnits::percent_of_range(*p, s.v->to_double()));
            else
                ys.push_back(_units.value(*p, s.v)->to_double());
        }
        active->set_data(key, xs, ys);
    }
    if (normalize) _single->set_y_label("% of range");
}

// ---- review ---------------------------------------------------------------------

std::shared_ptr<const obdcore::ReviewCapture> LiveViews::review() const {
    if (_paused) return _frozen;
    if (_session.is_connected()) return nullptr;
    return _session.review();
}

PlotNavigator* LiveViews::navigator() const { return graph()->navigator(); }

std::optional<double> LiveViews::pinned() const { return navigator()->pinned(); }

void LiveViews::set_paused(bool on) {
    if (on && !_session.is_connected()) on = false;
    if (on == _paused) {
        emit paused_changed(_paused);  // a refused toggle shows its state again
        return;
    }
    _paused = on;
    if (on) {
        _frozen = obdcore::review_of(_session.store());
        const double now = _session.now();
        enter_review(std::make_pair(now - PLOT_WINDOW_S, now));
    } else {
        _frozen.reset();
        stop_navigation();
        redraw_graph();
        refresh_table();
        refresh_gauge_values();
    }
    emit paused_changed(on);
}

void LiveViews::show_session_data() {
    if (_paused) set_paused(false);
    stop_navigation();
    if (review())
        enter_review(std::nullopt);
    else
        redraw_graph(true);
    refresh_table();
    refresh_gauge_values();
}

// Starts the navigator of the shown plot over everything the review holds
// (and the given view, when it reaches further), showing `view` or the whole.
void LiveViews::enter_review(std::optional<std::pair<double, double>> view) {
    const auto capture = review();
    const std::optional<double> t0 = _session.t0();
    if (!capture || !t0) return;
    double lo = capture->first_time() ? *capture->first_time() - *t0 : 0.0;
    double hi = capture->last_time() ? *capture->last_time() - *t0 : 0.0;
    if (!view) view = std::make_pair(lo, hi);
    navigator()->start(std::min(lo, view->first), std::max(hi, view->second), view->first, view->second);
}

void LiveViews::stop_navigation() {
    for (CurvePlot* plot : {static_cast<CurvePlot*>(_multi), static_cast<CurvePlot*>(_single)}) {
        plot->navigator()->stop();
        for (const auto& [key, colour] : _curves) plot->set_legend_note(key, QString());
    }
}

void LiveViews::redraw_review(const obdcore::ReviewCapture& capture) {
    CurvePlot* active = graph();
    const std::optional<QCPRange> view = active->navigator()->view();
    const std::optional<double> t0 = _session.t0();
    if (!view || !t0) return;
    const int axis_px = active->plot_canvas()->axisRect()->width();
    const int width = axis_px > 1 ? axis_px : FALLBACK_WIDTH_PX;
    const bool normalize = normalized();
    const CurveRange range{view->lower, view->upper, *t0, width};
    std::vector<double> xs, ys;
    for (const auto& [key, colour] : _curves) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        xs.clear();
        ys.clear();
        if (const obdcore::ReviewSeries* s = capture.find(key)) review_curve(*s, *p, _units, normalize, range, xs, ys);
        active->set_data(key, xs, ys);
    }
    if (normalize) _single->set_y_label("% of range");
}

std::optional<obdcore::Number> LiveViews::review_value(const obdcore::ReviewCapture& capture,
                                                       const std::string& key) const {
    const obdcore::ReviewSeries* s = capture.find(key);
    if (!s) return std::nullopt;
    const std::optional<double> pin = pinned();
    const std::optional<double> t0 = _session.t0();
    if (pin && t0) return number(s->value_at(*pin, *t0));
    return number(s->last());
}

// The legend shows every curve's value at the cursor, in its display unit
// (also on the normalized graph); without a cursor, the captions alone.
void LiveViews::show_cursor_values(std::optional<double> x) {
    const auto capture = review();
    const std::optional<double> t0 = _session.t0();
    CurvePlot* active = graph();
    for (const auto& [key, colour] : _curves) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        if (!x || !capture || !t0) {
            active->set_legend_note(key, QString());
            continue;
        }
        const obdcore::ReviewSeries* s = capture->find(key);
        // As the table shows it: a state's text, else the number in its unit.
        active->set_legend_note(
            key, QString::fromStdString(_units.text(*p, number(s ? s->value_at(*x, *t0) : std::nullopt), true)));
    }
}

void LiveViews::rebuild_gauges() {
    std::vector<GaugeConfig> configs;
    for (const auto& [key, colour] : _curves) {
        const obdcore::Pid* p = _session.registry().get(key);
        if (!p) continue;
        configs.push_back(GaugeConfig{key, p->name, _units.unit(*p), *_units.value(*p, p->vmin),
                                      *_units.value(*p, p->vmax), _units.zones(*p), p->states});
    }
    _gauges->rebuild(configs);
}

}  // namespace gui
