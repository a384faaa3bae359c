/*
 * Builds the graph, table and gauge pages into one stack and keeps them fed from the session. A
 * timer calls refresh(), which reads the session's state once into a Sources value and hands the
 * pages a lookup built on values_of(). review() picks what is shown: the paused snapshot, nothing
 * while connected, or else the session's replayed capture. Most methods branch on that choice,
 * redrawing or showing values at once while reviewing, because the timer only updates the live
 * graph. _curves and _units are handed to the pages at construction, and the pages read them when
 * they show data.
 */
#include "panels/live_views.hpp"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include <qcustomplot.h>

#include "capture/review.hpp"
#include "panels/gauge_panel.hpp"
#include "panels/table_panel.hpp"
#include "plot/curve_colors.hpp"
#include "plot/multi_axis_plot.hpp"
#include "plot/plot_navigator.hpp"

namespace gui {

namespace {

// Keeps an empty optional empty and wraps a present double as an obdcore::Number.
std::optional<obdcore::Number> number(const std::optional<double>& v) {
    return v ? std::optional<obdcore::Number>(obdcore::Number(*v)) : std::nullopt;
}

}  // namespace

LiveViews::LiveViews(app::Session& session, QWidget* parent) : QStackedWidget(parent), _session(session) {
    _graph = new GraphPanel(_session, _curves, _units, this);
    addWidget(_graph);
    _table = new TablePanel(_session, _units, this);
    addWidget(_table);
    _gauges = new GaugePanel(_session, _units, this);
    addWidget(_gauges);
    set_theme(_theme);
    _table->populate();
    _timer = new QTimer(this);
    _timer->setInterval(REFRESH_MS);
    connect(_timer, &QTimer::timeout, this, [this] { refresh(); });
    // Every normalize toggle, including one set from set_normalized itself, passes through here.
    connect(_graph, &GraphPanel::normalize_toggled, this, [this](bool on) { set_normalized(on); });
    connect(_graph, &GraphPanel::view_changed, this, [this] {
        // Only a review needs redrawing on a view change; the live graph is redrawn by the timer.
        if (review()) redraw_graph();
    });
    connect(_graph, &GraphPanel::cursor_moved, this, [this](std::optional<double> x) { show_cursor_values(x); });
    connect(_graph, &GraphPanel::pinned_changed, this, [this] {
        show_values();
        show_gauge_values();
    });
}

// A key reuses the palette index it got earlier this session. Otherwise it collects the indices of
// the keys plotted now, which never include `key` because add_curve calls this before storing it,
// and picks the least used. The modulo keeps any stored index inside the palette.
std::string LiveViews::colour_for(const std::string& key) {
    auto it = _colour_of.find(key);
    if (it == _colour_of.end()) {
        std::vector<std::size_t> in_use;
        for (const auto& [k, colour] : _curves)
            if (auto c = _colour_of.find(k); c != _colour_of.end()) in_use.push_back(c->second);
        it = _colour_of.emplace(key, plot::least_used_color(in_use)).first;
    }
    return plot::CURVE_COLORS[it->second % plot::CURVE_COLORS.size()];
}

// ---- curves -----------------------------------------------------------------

void LiveViews::add_curve(const std::string& key) {
    // Keys the registry lacks and keys already plotted are skipped, so a duplicate never adds a
    // second curve or changes its colour.
    if (!_session.registry().get(key) || _curves.contains(key)) return;
    const std::string colour = colour_for(key);
    _curves.set(key, colour);
    _graph->add_curve(key, colour);
    _gauges->rebuild_for(_curves);
    // No timer redraws a review, so the new curve is drawn and its values shown here.
    if (review()) {
        redraw_graph();
        show_cursor_values(_graph->navigator()->cursor());
        show_gauge_values();
    }
}

void LiveViews::remove_curve(const std::string& key) {
    // A key that is not plotted leaves the graph and gauges untouched.
    if (!_curves.erase(key)) return;
    _graph->remove_curve(key);
    _gauges->rebuild_for(_curves);
}

void LiveViews::remove_all_curves() {
    for (const std::string& key : _curves.keys()) remove_curve(key);
}

void LiveViews::reset_for_profile() {
    _curves.clear();
    // Colours are forgotten so that the new profile's signals get the palette from the start.
    _colour_of.clear();
    _graph->clear();
    _gauges->rebuild_for(_curves);
    _table->populate();
}

// ---- display ------------------------------------------------------------------

void LiveViews::set_normalized(bool on) {
    if (_graph->normalized() != on) {
        // On that second pass the box agrees with `on`, so the switch below runs once.
        _graph->normalize_box()->setChecked(on);  // comes back here through normalize_toggled
        return;
    }
    // A reviewed graph keeps its range and pinned cursor across the switch.
    const bool kept = _graph->switch_plot(on, review() != nullptr);
    set_theme(_theme);
    // A plot that did not keep its view is redrawn, drawing every sample when disconnected.
    if (!kept) redraw_graph(!_session.is_connected());
    emit normalized_changed(on);
}

void LiveViews::set_theme(const QString& theme) {
    _theme = theme;
    _graph->set_background(_theme);
}

void LiveViews::set_time_window(double seconds) {
    double nearest = TIME_WINDOWS.front();
    for (double w : TIME_WINDOWS)
        if (std::abs(w - seconds) < std::abs(nearest - seconds)) nearest = w;
    if (nearest == _window_s) return;
    _window_s = nearest;
    _graph->show_time_window(nearest);
    // A paused or disconnected graph keeps its current view.
    if (_session.is_connected() && !_paused) redraw_graph();
    emit time_window_changed(nearest);
}

void LiveViews::set_fahrenheit(bool on) {
    if (on == _units.fahrenheit) return;
    _units.fahrenheit = on;
    // Clearing and re-adding the curves makes the graph take on the new unit.
    _graph->clear();
    _graph->readd_curves();
    _table->reshow_units(_session.is_connected());
    _gauges->rebuild_for(_curves);
    if (_session.is_connected()) {
        refresh();
    } else {
        redraw_graph(true);
        if (review()) {
            show_values();
            show_gauge_values();
        }
    }
    if (review()) {
        if (_paused) redraw_graph();  // refresh() leaves a paused graph alone
        show_cursor_values(_graph->navigator()->cursor());
    }
}

// ---- refresh ------------------------------------------------------------------

void LiveViews::start_refresh() {
    // Any navigator left over from a review is stopped before live drawing resumes.
    _graph->stop_navigation();
    _timer->start();
    emit live_changed(true);
}

void LiveViews::stop_refresh() {
    _timer->stop();
    // Stopping ends a pause, so the snapshot is never kept after the connection.
    set_paused(false);
    _graph->stop_navigation();
    emit live_changed(false);
}

void LiveViews::refresh() {
    if (!_session.is_connected()) return;
    show_values();
    // The table is updated on every tick even when hidden. The gauges are updated only while their
    // page shows, and the graph only when it is not paused.
    if (currentIndex() == gauge_page)
        show_gauge_values();
    else if (!_paused)
        redraw_graph();
    emit refreshed();
}

LiveViews::Sources LiveViews::sources() const {
    Sources src;
    src.connected = _session.is_connected();
    // Disconnected, polled and channels stay empty and now stays 0.
    if (!src.connected) return src;
    src.polled = _session.subscribed();
    const auto keys = _session.captures().store().keys();
    src.channels.insert(keys.begin(), keys.end());
    // Wall clock is t0 plus the time elapsed since it. For example, t0 1000 and now 12.5 give
    // 1012.5; without t0 it is just now.
    src.now = _session.captures().t0().value_or(0.0) + _session.captures().now();
    return src;
}

SignalValues LiveViews::live_values(const std::string& key) const { return live_values(key, sources()); }

ValuesOf LiveViews::live_values_now() const {
    // src is taken once and copied into the lambda, so every key is judged against the same
    // moment.
    return [this, src = sources()](const std::string& key) { return live_values(key, src); };
}

SignalValues LiveViews::live_values(const std::string& key, const Sources& src) const {
    obdcore::TimeSeriesStore& store = _session.captures().store();
    SignalValues out;
    out.value = store.latest(key);
    std::tie(out.lo, out.hi) = store.minmax(key);
    // Value and extremes always come from the store. If the key is connected but has no channel,
    // an unpolled key is not_polled and a polled one keeps the default age.
    if (src.connected && src.channels.count(key)) {
        // channel() makes a channel for a key it lacks: only asked of one it has.
        out.last_t = store.channel(key).last_t();
        out.age = app::value_age(src.polled.count(key) > 0, out.last_t, src.now, _session.hz_for(key));
    } else if (src.connected && !src.polled.count(key)) {
        out.age = app::ValueAge::not_polled;
    }
    return out;
}

// Connected, the store's latest value and session extremes (a pinned cursor
// on the paused graph shows its time's value instead of the latest);
// reviewing a capture, its value and its extremes over the whole capture.
SignalValues LiveViews::values_of(const std::string& key, const Sources& src) const {
    const auto capture = review();
    const bool live = _session.is_connected() || !capture;
    SignalValues out;
    if (live) {
        out = live_values(key, src);
    } else if (const obdcore::ReviewSeries* s = capture->find(key)) {
        out.lo = number(s->min());
        out.hi = number(s->max());
    }
    const std::optional<double> pin = _graph->navigator()->pinned();
    // A disconnected review, or a pause with a pinned cursor, replaces the value and age taken
    // above.
    if (capture && (!live || pin)) {
        // At the pinned cursor, else the capture's last.
        const obdcore::ReviewSeries* s = capture->find(key);
        const std::optional<double> t0 = _session.captures().t0();
        // Without t0 a pinned time cannot be mapped, so the capture's last value is shown.
        out.value = !s ? std::nullopt : pin && t0 ? number(s->value_at(*pin, *t0)) : number(s->last());
        out.age = app::ValueAge::live;  // a value of the time looked at
    }
    return out;
}

void LiveViews::show_values() {
    const Sources src = sources();
    _table->show_values([this, &src](const std::string& key) { return values_of(key, src); });
}

void LiveViews::show_gauge_values() {
    const Sources src = sources();
    _gauges->show_values([this, &src](const std::string& key) { return values_of(key, src); });
}

void LiveViews::redraw_graph(bool whole) {
    const std::optional<double> t0 = _session.captures().t0();
    // A review is drawn whole and `whole` is ignored; without t0 nothing is drawn.
    if (auto capture = review()) {
        if (t0) _graph->draw_review(*capture, *t0);
        return;
    }
    if (!t0) return;
    std::optional<double> since;
    // The start is clamped at t0. For example, now 20 with a 30 s window starts at t0, while now
    // 100 starts at t0 + 70.
    if (!whole) since = *t0 + std::max(0.0, _session.captures().now() - _window_s);
    _graph->draw_store(_session.captures().store(), *t0, since);
}

// ---- review ---------------------------------------------------------------------

std::shared_ptr<const obdcore::ReviewCapture> LiveViews::review() const {
    // _paused is only ever set while connected, so it is tested before the connection check.
    if (_paused) return _frozen;
    if (_session.is_connected()) return nullptr;
    return _session.captures().review();
}

void LiveViews::set_paused(bool on) {
    // A pause is refused while disconnected.
    if (on && !_session.is_connected()) on = false;
    if (on == _paused) {
        emit paused_changed(_paused);  // a refused toggle shows its state again
        return;
    }
    _paused = on;
    if (on) {
        // The snapshot must exist before enter_review, which reads it through review().
        _frozen = obdcore::review_of(_session.captures().store());
        const double now = _session.captures().now();
        // The view is the last window up to now; enter_review widens the range to the whole
        // snapshot.
        enter_review(std::make_pair(now - _window_s, now));
    } else {
        _frozen.reset();
        _graph->stop_navigation();
        redraw_graph();
        show_values();
        show_gauge_values();
    }
    emit paused_changed(on);
}

void LiveViews::show_session_data() {
    // The pause is ended first so that review() returns the replayed capture and not the old
    // snapshot.
    if (_paused) set_paused(false);
    _graph->stop_navigation();
    if (review())
        enter_review(std::nullopt);
    else
        redraw_graph(true);
    show_values();
    show_gauge_values();
}

// Starts the navigator of the shown plot over everything the review holds
// (and the given view, when it reaches further), showing `view` or the whole.
void LiveViews::enter_review(std::optional<std::pair<double, double>> view) {
    const auto capture = review();
    const std::optional<double> t0 = _session.captures().t0();
    if (!capture || !t0) return;
    // Times are relative to t0, and a missing first or last time counts as 0.
    double lo = capture->first_time() ? *capture->first_time() - *t0 : 0.0;
    double hi = capture->last_time() ? *capture->last_time() - *t0 : 0.0;
    if (!view) view = std::make_pair(lo, hi);
    _graph->set_time_origin(*t0);
    // The navigator's range covers both the capture and the requested view.
    _graph->navigator()->start(std::min(lo, view->first), std::max(hi, view->second), view->first, view->second);
}

// The legend shows every curve's value at the cursor, in its display unit
// (also on the normalized graph); without a cursor, the captions alone.
void LiveViews::show_cursor_values(std::optional<double> x) {
    const auto capture = review();
    _graph->show_cursor_values(capture.get(), x, _session.captures().t0());
}

}  // namespace gui
