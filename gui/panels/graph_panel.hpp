// The graph page of the live views: the multi-axis graph, or with Normalize
// every signal on one axis in % of its range, and the Normalize box above
// them. It draws what the live views give it: the store's samples while
// live, review columns reduced to the pixels of the navigator's range while
// reviewing; the values under the cursor go into the legend.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "acquisition/store.hpp"
#include "app/session.hpp"
#include "app/signal_display.hpp"
#include "base/ordered_map.hpp"
#include "capture/review.hpp"

class QCheckBox;
class QLabel;
class QStackedWidget;

namespace plot {
class CurvePlot;
class MultiAxisPlot;
class PlotNavigator;
class SinglePlot;
}  // namespace plot

namespace gui {

// Width of the live graph at start, in seconds.
inline constexpr double PLOT_WINDOW_S = 60.0;

class GraphPanel : public QWidget {
    Q_OBJECT
public:
    // Draws the curves of `curves` (key -> colour) through the profile of
    // `session`, in `units`; all three outlive the panel.
    GraphPanel(const app::Session& session, const obdcore::OrderedMap<std::string, std::string>& curves,
               const app::DisplayUnits& units, QWidget* parent = nullptr);

    // The plot shown: the single-axis one while normalised.
    plot::CurvePlot* active() const;
    plot::MultiAxisPlot* multi_plot() const { return _multi; }
    plot::SinglePlot* single_plot() const { return _single; }
    QStackedWidget* plot_stack() const { return _stack; }
    QCheckBox* normalize_box() const { return _normalize; }
    plot::PlotNavigator* navigator() const;
    bool normalized() const;

    // Shows the other plot with the curves drawn anew on it. A reviewed
    // graph (`reviewing`) keeps its range and pinned cursor; returns false
    // when there was none to keep, so the caller redraws.
    bool switch_plot(bool normalize, bool reviewing);
    void set_background(const QString& theme);
    // The live graph's width, shown above the graph.
    void show_time_window(double seconds);
    // The wall-clock time of 0 on the time axis, for the cursor's clock time.
    void set_time_origin(std::optional<double> wall_time);
    // The title line of a saved picture: the profile, the capture's start
    // and the time range shown; empty before there is a time axis.
    QString picture_title() const;

    void add_curve(const std::string& key, const std::string& colour);
    void remove_curve(const std::string& key);
    void clear();
    // Every curve again (after a unit switch, the captions change).
    void readd_curves();

    // The samples of `store` since `since` (absent: all of them) on the
    // time axis that starts at `t0`.
    void draw_store(obdcore::TimeSeriesStore& store, double t0, std::optional<double> since);
    // The review columns of the navigator's range.
    void draw_review(const obdcore::ReviewCapture& capture, double t0);
    // Every curve's value at time `x` into the legend, in its display unit;
    // without a time or a capture, the captions alone.
    void show_cursor_values(const obdcore::ReviewCapture* capture, std::optional<double> x, std::optional<double> t0);
    // Both plots back to following the data, legends without values.
    void stop_navigation();

signals:
    void normalize_toggled(bool on);
    // The shown plot's navigator moved its range, its cursor or its pin.
    void view_changed();
    void cursor_moved(std::optional<double> x);
    void pinned_changed();

private:
    const app::Session& _session;
    const obdcore::OrderedMap<std::string, std::string>& _curves;
    const app::DisplayUnits& _units;
    QCheckBox* _normalize = nullptr;
    QLabel* _window_label = nullptr;
    QStackedWidget* _stack = nullptr;
    plot::MultiAxisPlot* _multi = nullptr;
    plot::SinglePlot* _single = nullptr;
};

}  // namespace gui
