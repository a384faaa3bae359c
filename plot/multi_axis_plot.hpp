// The default graph: one value axis per unit. The primary signal's unit
// takes the left axis; every further unit gets a right-hand axis, in the
// order its first signal was added (the first nearest the data area), and
// signals of the same unit share their unit's axis. An axis of one signal
// is labelled with its caption, a shared one with the unit.
//
// When there are more units than axes fit beside the data area (at most
// MAX_AXES, fewer on a narrow graph, so the data keeps at least half the
// width), the units that do not get an axis of their own are drawn in % of
// each signal's range on one shared right-hand axis labelled "% of range",
// and their legend entries say so: no signal is ever drawn against another
// unit's scale. Every axis scales to its own data; all share the time axis.
// A click within 8 pixels of a line (while the graph is live) or on its
// legend entry makes that signal the primary.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "base/ordered_map.hpp"
#include "plot/curve_plot.hpp"

class QCustomPlot;
class QCPAxisRect;
class QCPAxis;
class QCPGraph;
class QCPLegend;

namespace plot {

class MultiAxisPlot : public QWidget, public CurvePlot {
    Q_OBJECT
public:
    // Left axis included.
    static constexpr int MAX_AXES = 6;
    // Width a compact value axis takes, about: the axes get at most half
    // the graph's width.
    static constexpr int AXIS_ROOM_PX = 56;
    static constexpr double CLICK_TOLERANCE_PX = 8.0;
    // The shared axis of the units without one, and the legend's mark.
    static inline const QString PERCENT_LABEL = QStringLiteral("% of range");

    // One plotted signal. `axis` is the axis the curve is drawn against
    // (its unit's, or the shared "% of range" one when `percent`); null
    // while the curve is detached.
    struct Record {
        std::string color;
        std::string name;
        std::string unit;
        std::optional<ValueRange> range;
        QCPGraph* curve = nullptr;
        QCPAxis* axis = nullptr;
        bool percent = false;
        std::vector<double> xs, ys;  // the points as given, in the signal's unit
        std::optional<double> last;  // latest given y
        QString note;                // the legend's text after the caption
    };

    explicit MultiAxisPlot(QWidget* parent = nullptr);

    void add_curve(const std::string& key, const std::string& name, const std::string& unit,
                   const std::string& color, const std::optional<ValueRange>& range = std::nullopt) override;
    void set_data(const std::string& key, const std::vector<double>& xs, const std::vector<double>& ys) override;
    void remove_curve(const std::string& key) override;
    void clear() override;
    void set_y_label(const std::string& text) override;  // every axis carries its own caption
    void set_background(const std::string& color) override;
    void set_legend_note(const std::string& key, const QString& note) override;
    PlotNavigator* navigator() const override { return _nav; }
    QCustomPlot* plot_canvas() const override { return canvas; }
    QString accessible_description() const override;

    void set_primary(const std::string& key);

    // Adding or removing many curves at once: the axes and the legend are
    // laid out once, when the last batch ends.
    class Batch {
    public:
        explicit Batch(MultiAxisPlot& plot) : _plot(plot) { ++_plot._batch; }
        ~Batch() {
            if (--_plot._batch == 0 && _plot._stale) _plot.rebuild();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        MultiAxisPlot& _plot;
    };

    const std::optional<std::string>& primary() const { return _primary; }
    const std::vector<std::string>& order() const { return _order; }
    const Record* record(const std::string& key) const { return _curves.find(key); }
    // The signal keys in legend order: the primary, then the rest as added.
    std::vector<std::string> legend_order() const;
    // The right-hand axes shown, nearest the data area first.
    std::vector<QCPAxis*> right_axes() const;
    // How many value axes fit at the graph's present width (2 to MAX_AXES).
    int axes_that_fit() const;

    QCustomPlot* const canvas;
    QCPAxisRect* const area;  // the data area with its axes
    QCPLegend* const legend;
    QCPAxis* const left_axis;  // the primary's unit

protected:
    void resizeEvent(QResizeEvent* ev) override;

private:
    void detach(Record& r);
    void rebuild();
    // Lays out again now, or at the end of the batch under way.
    void changed();
    void show_points(Record& r);
    void show_name(Record& r);
    void queue_replot();

    obdcore::OrderedMap<std::string, Record> _curves;
    std::vector<std::string> _order;
    std::optional<std::string> _primary;
    std::vector<QCPAxis*> _extra;  // the right-hand axes of the last layout
    int _fit = 0;                  // axes_that_fit() at the last layout
    int _batch = 0;
    bool _stale = false;
    PlotNavigator* _nav = nullptr;
};

}  // namespace plot
