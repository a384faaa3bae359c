// Zoom, pan and a time cursor on a plot's time axis, shared by both graph
// widgets. Inactive (the live graph), it stays out of the way and the time
// axis follows the data. Active (a paused or replayed graph), the time axis
// shows the range it holds:
//   - the mouse wheel zooms around the time under the pointer,
//   - dragging pans, the time under the pointer staying under it,
//   - Home shows the whole range, Escape lets go of a pinned cursor,
//   - a vertical line follows the pointer, and a click pins it there; a
//     label at its top tells its time: the clock time (once the plot knows
//     the wall-clock time of 0 on its time axis) and the seconds from 0.
// Ranges are clamped to the whole range: no zooming out past it, no panning
// beyond its ends, and no narrower span than MIN_SPAN_S. While the range
// moves, curves are drawn one pixel wide without antialiasing (a dense curve
// costs several times more otherwise); SETTLE_MS after the last move they
// are drawn as before.
#pragma once

#include <optional>

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include <qcustomplot.h>

namespace plot {

class PlotNavigator : public QObject {
    Q_OBJECT
public:
    // Span factor of one wheel notch towards the user (zooming in).
    static constexpr double WHEEL_ZOOM = 0.8;
    static constexpr double MIN_SPAN_S = 0.01;
    // A press that moves less than this before its release is a click.
    static constexpr int CLICK_SLOP_PX = 4;
    static constexpr int SETTLE_MS = 200;

    explicit PlotNavigator(QCustomPlot* plot);

    // Navigation over the whole range [full_lo, full_hi], showing [lo, hi].
    void start(double full_lo, double full_hi, double lo, double hi);
    // Back to following the data: no cursor, nothing pinned.
    void stop();
    bool active() const { return _active; }

    // The time range shown (absent while inactive) and the whole range.
    std::optional<QCPRange> view() const;
    QCPRange full() const { return _full; }
    void set_view(double lo, double hi);
    void show_all();
    // Multiplies the span by `factor` around time `x`, which keeps its place.
    void zoom_at(double x, double factor);
    void pan_by(double seconds);

    // Where the cursor line stands: the pinned time, else the pointer's.
    std::optional<double> cursor() const { return _pinned ? _pinned : _hover; }
    std::optional<double> pinned() const { return _pinned; }
    void pin(std::optional<double> x);

    QCPItemStraightLine* cursor_line() const { return _line; }
    QCPItemText* cursor_label() const { return _label; }
    // The wall-clock time (seconds since the epoch) of 0 on the time axis;
    // absent: the cursor tells seconds alone.
    void set_origin(std::optional<double> wall_time);
    // "14:02:17  +123.4 s": the clock time at `x` seconds from `origin`
    // and the seconds, with more decimals the narrower the `span` shown.
    static QString time_text(std::optional<double> origin, double x, double span);
    // Draws the curves as they are drawn at rest now, not SETTLE_MS later
    // (before a picture is taken).
    void settle_now();

signals:
    void view_changed();
    // The cursor moved, appeared or went (absent).
    void cursor_moved(std::optional<double> x);
    void pinned_changed(std::optional<double> x);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool in_data_area(const QPointF& pos) const;
    double time_at(double px) const;
    void set_hover(std::optional<double> x);
    void show_cursor();
    void moving();
    void settled();

    QCustomPlot* _plot;
    QCPItemStraightLine* _line;
    QCPItemText* _label;
    std::optional<double> _origin;
    bool _active = false;
    QCPRange _full, _view;
    std::optional<double> _hover, _pinned;
    // A left press in progress: where it started and the range then.
    std::optional<QPointF> _press;
    QCPRange _press_view;
    bool _dragging = false;
    QTimer* _settle;
    // The curves' own pen widths while they are drawn thin.
    QHash<QCPGraph*, qreal> _widths;
};

}  // namespace plot
