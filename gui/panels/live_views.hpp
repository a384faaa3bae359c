// The three pages of live data (graph, table, gauges) and the 100 ms
// refresh that feeds them from the session's store. The views know which
// signals are plotted (the curves, each with its colour) and how values are
// shown; they never talk to the adapter.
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
#include <string>
#include <unordered_map>
#include <vector>

#include "app/session.hpp"
#include "base/ordered_map.hpp"
#include "display_units.hpp"
#include "widgets/curve_colors.hpp"

class QCheckBox;
class QTableWidget;
class QTimer;

namespace gui {

class CurvePlot;
class GaugeGrid;
class MultiAxisPlot;
class PlotNavigator;
class SinglePlot;

// Width of the live graph, in seconds.
inline constexpr double PLOT_WINDOW_S = 60.0;
// Interval of the refresh timer, in milliseconds.
inline constexpr int REFRESH_MS = 100;

// Plot background of a theme ("dark" or "light").
const char* theme_background(const QString& theme);

class LiveViews : public QStackedWidget {
    Q_OBJECT
public:
    enum Page { graph_page = 0, table_page = 1, gauge_page = 2 };

    LiveViews(app::Session& session, QWidget* parent = nullptr);

    // ---- the plotted signals -------------------------------------------------
    // Plotted signals: key -> colour text, in the order they got their curves.
    const obdcore::OrderedMap<std::string, std::string>& curves() const { return _curves; }
    // Colours handed out so far; the next curve takes the one after.
    int colours_used() const { return _color_i; }
    // A curve and a gauge for `key`, in the next colour; keys the profile
    // lacks are passed over.
    void add_curve(const std::string& key);
    void remove_curve(const std::string& key);
    void remove_all_curves();
    // After a profile switch: no curves, colours from the first again, and
    // the table's rows for the new profile.
    void reset_for_profile();

    // ---- display --------------------------------------------------------------
    const DisplayUnits& units() const { return _units; }
    void set_fahrenheit(bool on);
    bool normalized() const;
    void set_normalized(bool on);
    void set_theme(const QString& theme);

    // ---- refresh --------------------------------------------------------------
    // Runs refresh() every REFRESH_MS while started (the live graph: no
    // pause, no review); stopping also ends a pause.
    void start_refresh();
    void stop_refresh();
    bool refreshing() const;
    // One refresh: the table, then the graph or the gauges, whichever shows.
    void refresh();
    // Redraws the graph: the last PLOT_WINDOW_S seconds, or with `whole`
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
    // to the live PLOT_WINDOW_S window.
    void set_paused(bool on);
    // Shows what the session holds after a replay or a new capture: a
    // replayed capture whole, or the store.
    void show_session_data();
    // The pinned cursor, in seconds on the time axis.
    std::optional<double> pinned() const;
    PlotNavigator* navigator() const;

    // The active plot: the single-axis one while normalised.
    CurvePlot* graph() const;
    MultiAxisPlot* multi_plot() const { return _multi; }
    SinglePlot* single_plot() const { return _single; }
    QCheckBox* normalize_box() const { return _normalize; }
    QTableWidget* table() const { return _table; }
    // The table row of a signal, or -1.
    int table_row(const std::string& key) const {
        auto it = _table_row.find(key);
        return it == _table_row.end() ? -1 : it->second;
    }
    QStackedWidget* graph_stack() const { return _graph_stack; }
    GaugeGrid* gauges() const { return _gauges; }
    QTimer* timer() const { return _timer; }

signals:
    void normalized_changed(bool on);
    void paused_changed(bool on);
    // The refresh started (a connection is live) or stopped.
    void live_changed(bool live);
    // After every refresh, for the parts of the window outside these pages.
    void refreshed();

private:
    QWidget* build_graph_page();
    QTableWidget* build_table();
    void populate_table_rows();
    void refresh_table();
    void refresh_gauge_values();
    void rebuild_gauges();
    void readd_curves();
    void reshow_table_units();
    // ---- review
    void enter_review(std::optional<std::pair<double, double>> view);
    void stop_navigation();
    void redraw_review(const obdcore::ReviewCapture& capture);
    void show_cursor_values(std::optional<double> x);
    // The value the table and gauges show for a signal while reviewing: at
    // the pinned cursor, else the capture's last.
    std::optional<obdcore::Number> review_value(const obdcore::ReviewCapture& capture, const std::string& key) const;
    // A signal's value and extremes as the table and gauges show them.
    struct Shown {
        std::optional<obdcore::Number> value, lo, hi;
    };
    Shown shown(const std::string& key) const;

    app::Session& _session;
    obdcore::OrderedMap<std::string, std::string> _curves;
    // Colours handed out so far; only a profile switch sets it back to 0.
    int _color_i = 0;
    DisplayUnits _units;
    QString _theme = "dark";
    std::unordered_map<std::string, int> _table_row;

    QCheckBox* _normalize = nullptr;
    QStackedWidget* _graph_stack = nullptr;
    MultiAxisPlot* _multi = nullptr;
    SinglePlot* _single = nullptr;
    QTableWidget* _table = nullptr;
    GaugeGrid* _gauges = nullptr;
    QTimer* _timer = nullptr;
    bool _paused = false;
    std::shared_ptr<const obdcore::ReviewCapture> _frozen;  // the rings at the pause
};

}  // namespace gui
