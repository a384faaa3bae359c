// The three pages of live data (graph, table, gauges) and the 100 ms
// refresh that feeds them from the session's store. The views know which
// signals are plotted (the curves, each with its colour), the display units
// and the theme, and what each signal's value is at a refresh; the pages
// (GraphPanel, TablePanel, GaugePanel) only show it. They never talk to the
// adapter.
//
// Reviewing: a replayed capture (while disconnected) or a paused live graph
// (a snapshot of the rings taken at the pause) is shown from review columns.
// The graph's navigator then zooms and pans its time axis, each redraw
// reducing the visible samples to a few points per pixel; its cursor puts
// the values at that time into the legend, and once pinned into the table's
// Value column and the gauges.
#pragma once

#include <QStackedWidget>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "app/session.hpp"
#include "app/signal_display.hpp"
#include "base/ordered_map.hpp"
#include "panels/gauge_panel.hpp"
#include "panels/graph_panel.hpp"
#include "panels/signal_values.hpp"
#include "panels/table_panel.hpp"

class QTimer;

namespace gui {

// Interval of the refresh timer, in milliseconds.
inline constexpr int REFRESH_MS = 100;

class LiveViews : public QStackedWidget {
    Q_OBJECT
public:
    enum Page { graph_page = 0, table_page = 1, gauge_page = 2 };

    LiveViews(app::Session& session, QWidget* parent = nullptr);

    GraphPanel* graph_panel() const { return _graph; }
    TablePanel* table() const { return _table; }
    GaugePanel* gauges() const { return _gauges; }
    QTimer* timer() const { return _timer; }

    // ---- the plotted signals -------------------------------------------------
    // Plotted signals: key -> colour text, in the order they got their curves.
    const obdcore::OrderedMap<std::string, std::string>& curves() const { return _curves; }
    // A curve and a gauge for `key`; keys the profile lacks are passed over.
    // A signal keeps its colour for the session: plotted again, it gets the
    // one it had; plotted for the first time, the palette's colour fewest
    // plotted signals have (presets tick in profile order, so the profile's
    // order decides who gets which).
    void add_curve(const std::string& key);
    void remove_curve(const std::string& key);
    void remove_all_curves();
    // After a profile switch: no curves, no colours remembered, and the
    // table's rows for the new profile.
    void reset_for_profile();

    // ---- display --------------------------------------------------------------
    const app::DisplayUnits& units() const { return _units; }
    void set_fahrenheit(bool on);
    void set_normalized(bool on);
    void set_theme(const QString& theme);

    // The widths the live graph offers, in seconds (View > Time Window).
    static constexpr std::array<double, 4> TIME_WINDOWS{30.0, 60.0, 300.0, 900.0};
    // The width of the live graph (and of the minutes a pause keeps in view).
    double time_window() const { return _window_s; }
    // Takes the offered width nearest `seconds`; emits time_window_changed
    // when it changes, and redraws a live graph at once.
    void set_time_window(double seconds);

    // A signal's value as the store holds it now: latest value, session
    // extremes, and its age (not polled, or late while connected).
    SignalValues live_values(const std::string& key) const;
    // The same for every key, from one look at what is polled: what the
    // browser shows at a refresh.
    ValuesOf live_values_now() const;

    // ---- refresh --------------------------------------------------------------
    // Runs refresh() every REFRESH_MS while started (the live graph: no
    // pause, no review); stopping also ends a pause.
    void start_refresh();
    void stop_refresh();
    // One refresh: the table, then the graph or the gauges, whichever shows.
    void refresh();
    // Redraws the graph: the last time_window() seconds, or with `whole`
    // every sample the store holds; while reviewing, the navigator's range
    // of the review columns.
    void redraw_graph(bool whole = false);

    // ---- review -------------------------------------------------------------------
    // What the graph reviews: the snapshot of a pause, or while disconnected
    // the session's replayed capture; null while the graph is live.
    std::shared_ptr<const obdcore::ReviewCapture> review() const;
    bool paused() const { return _paused; }
    // Freezes the live graph (only while connected) so that its last minutes
    // can be zoomed and panned while polling and recording go on; off returns
    // to the live time_window().
    void set_paused(bool on);
    // Shows what the session holds after a replay or a new capture: a
    // replayed capture whole, or the store.
    void show_session_data();

signals:
    void normalized_changed(bool on);
    void time_window_changed(double seconds);
    void paused_changed(bool on);
    // The refresh started (a connection is live) or stopped.
    void live_changed(bool live);
    // After every refresh, for the parts of the window outside these pages.
    void refreshed();

private:
    void show_values();
    void show_gauge_values();
    void enter_review(std::optional<std::pair<double, double>> view);
    void show_cursor_values(std::optional<double> x);
    // What the ages of values are worked out from, looked up once per pass.
    struct Sources {
        bool connected = false;
        std::set<std::string> polled;
        std::unordered_set<std::string> channels;
        double now = 0.0;  // wall clock
    };
    Sources sources() const;
    SignalValues live_values(const std::string& key, const Sources& src) const;
    // A signal's value and extremes as the table and gauges show them.
    SignalValues values_of(const std::string& key, const Sources& src) const;
    std::string colour_for(const std::string& key);

    app::Session& _session;
    obdcore::OrderedMap<std::string, std::string> _curves;
    // The palette index each signal plotted this session got.
    std::unordered_map<std::string, std::size_t> _colour_of;
    app::DisplayUnits _units;
    QString _theme = "dark";
    double _window_s = PLOT_WINDOW_S;

    GraphPanel* _graph = nullptr;
    TablePanel* _table = nullptr;
    GaugePanel* _gauges = nullptr;
    QTimer* _timer = nullptr;
    bool _paused = false;
    std::shared_ptr<const obdcore::ReviewCapture> _frozen;  // the rings at the pause
};

}  // namespace gui
