#include "plot/plot_navigator.hpp"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "plot/plot_style.hpp"

namespace plot {

PlotNavigator::PlotNavigator(QCustomPlot* plot)
    : QObject(plot),
      _plot(plot),
      _line(new QCPItemStraightLine(plot)),
      _label(new QCPItemText(plot)),
      _settle(new QTimer(this)) {
    _settle->setSingleShot(true);
    _settle->setInterval(SETTLE_MS);
    connect(_settle, &QTimer::timeout, this, [this] {
        settled();
        _plot->replot(QCustomPlot::rpQueuedReplot);
    });
    _line->setSelectable(false);
    _line->setVisible(false);
    for (QCPItemPosition* p : {_line->point1, _line->point2}) {
        p->setAxes(plot->xAxis, plot->yAxis);
        p->setAxisRect(plot->axisRect());
        p->setTypeX(QCPItemPosition::ptPlotCoords);
        p->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    _line->point1->setCoords(0, 0);
    _line->point2->setCoords(0, 1);
    _label->setSelectable(false);
    _label->setVisible(false);
    _label->setClipToAxisRect(true);
    _label->position->setAxes(plot->xAxis, plot->yAxis);
    _label->position->setAxisRect(plot->axisRect());
    _label->position->setTypeX(QCPItemPosition::ptPlotCoords);
    _label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    _label->setPadding(QMargins(4, 2, 4, 2));
    plot->setMouseTracking(true);
    plot->setFocusPolicy(Qt::StrongFocus);
    plot->installEventFilter(this);
}

void PlotNavigator::start(double full_lo, double full_hi, double lo, double hi) {
    if (!(full_hi - full_lo >= MIN_SPAN_S)) {
        // One instant (or one sample): a second around it.
        const double mid = (full_lo + full_hi) / 2;
        full_lo = mid - 0.5;
        full_hi = mid + 0.5;
    }
    _full = QCPRange(full_lo, full_hi);
    _active = true;
    _view = QCPRange();  // so that set_view applies and announces the range
    set_view(lo, hi);
}

void PlotNavigator::stop() {
    _active = false;
    _settle->stop();
    settled();
    _press.reset();
    _dragging = false;
    const bool had_cursor = cursor().has_value();
    const bool had_pin = _pinned.has_value();
    _hover.reset();
    _pinned.reset();
    _line->setVisible(false);
    _label->setVisible(false);
    if (had_pin) emit pinned_changed(std::nullopt);
    if (had_cursor) emit cursor_moved(std::nullopt);
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

std::optional<QCPRange> PlotNavigator::view() const {
    if (!_active) return std::nullopt;
    return _view;
}

void PlotNavigator::set_view(double lo, double hi) {
    if (!_active) return;
    double span = std::clamp(hi - lo, MIN_SPAN_S, _full.size());
    if (!std::isfinite(span)) span = _full.size();
    const double mid = std::isfinite(lo + hi) ? (lo + hi) / 2 : _full.center();
    lo = std::clamp(mid - span / 2, _full.lower, _full.upper - span);
    const QCPRange next(lo, lo + span);
    if (next == _view) return;
    _view = next;
    moving();
    _plot->xAxis->setRange(_view);
    emit view_changed();
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

void PlotNavigator::moving() {
    _settle->start();
    if (!_widths.isEmpty()) return;
    _plot->setNotAntialiasedElements(QCP::aePlottables);
    for (int i = 0; i < _plot->graphCount(); ++i) {
        QCPGraph* g = _plot->graph(i);
        QPen pen = g->pen();
        _widths.insert(g, pen.widthF());
        pen.setWidth(1);
        g->setPen(pen);
    }
}

void PlotNavigator::settle_now() {
    if (!_settle->isActive()) return;
    _settle->stop();
    settled();
}

void PlotNavigator::settled() {
    _plot->setNotAntialiasedElements(QCP::aeNone);
    for (auto it = _widths.cbegin(); it != _widths.cend(); ++it) {
        if (!_plot->hasPlottable(it.key())) continue;  // removed meanwhile
        QPen pen = it.key()->pen();
        pen.setWidthF(it.value());
        it.key()->setPen(pen);
    }
    _widths.clear();
}

void PlotNavigator::show_all() { set_view(_full.lower, _full.upper); }

void PlotNavigator::zoom_at(double x, double factor) {
    if (!_active || !(factor > 0)) return;
    // Keep x where it is: both ends move towards (or away from) it.
    double lo = x - (x - _view.lower) * factor;
    double hi = x + (_view.upper - x) * factor;
    const double span = hi - lo;
    if (span < MIN_SPAN_S) {
        const double share = (x - _view.lower) / _view.size();
        lo = x - MIN_SPAN_S * share;
        hi = lo + MIN_SPAN_S;
    }
    set_view(lo, hi);
}

void PlotNavigator::pan_by(double seconds) { set_view(_view.lower + seconds, _view.upper + seconds); }

void PlotNavigator::pin(std::optional<double> x) {
    if (x && !_active) return;
    if (x == _pinned) return;
    const std::optional<double> before = cursor();
    _pinned = x;
    show_cursor();
    emit pinned_changed(_pinned);
    if (cursor() != before) emit cursor_moved(cursor());
}

void PlotNavigator::set_hover(std::optional<double> x) {
    if (x == _hover) return;
    const std::optional<double> before = cursor();
    _hover = x;
    show_cursor();
    if (cursor() != before) emit cursor_moved(cursor());
}

void PlotNavigator::set_origin(std::optional<double> wall_time) {
    _origin = wall_time;
    show_cursor();
}

QString PlotNavigator::time_text(std::optional<double> origin, double x, double span) {
    const int decimals = span >= 100.0 ? 0 : span >= 10.0 ? 1 : span >= 1.0 ? 2 : 3;
    const QString seconds = QStringLiteral("%1%2 s").arg(x < 0 ? "" : "+").arg(x, 0, 'f', decimals);
    if (!origin) return seconds;
    const auto ms = static_cast<qint64>(std::llround((*origin + x) * 1000.0));
    const QString clock = QDateTime::fromMSecsSinceEpoch(ms).toString(decimals >= 2 ? "HH:mm:ss.zzz" : "HH:mm:ss");
    return clock + "  " + seconds;
}

void PlotNavigator::show_cursor() {
    const std::optional<double> x = cursor();
    const bool shown = _active && x.has_value();
    _line->setVisible(shown);
    _label->setVisible(shown);
    const QColor fg = style::foreground(_plot);
    if (x) {
        _line->point1->setCoords(*x, 0);
        _line->point2->setCoords(*x, 1);
        // Beside the line, on the side with room for the text.
        const bool right_half = _view.size() > 0 && *x > _view.center();
        _label->position->setCoords(*x, 0);
        _label->setPositionAlignment(Qt::AlignTop | (right_half ? Qt::AlignRight : Qt::AlignLeft));
        _label->setText(time_text(_origin, *x, _view.size()));
        _label->setColor(fg);
        QColor back = style::background(_plot);
        back.setAlpha(220);
        _label->setBrush(QBrush(back));
    }
    // Dashed while it follows the pointer, solid once pinned.
    QPen pen(fg, 1, _pinned ? Qt::SolidLine : Qt::DashLine);
    _line->setPen(pen);
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

bool PlotNavigator::in_data_area(const QPointF& pos) const {
    return _plot->axisRect()->rect().contains(pos.toPoint());
}

double PlotNavigator::time_at(double px) const { return _plot->xAxis->pixelToCoord(px); }

bool PlotNavigator::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _plot || !_active) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        const double notches = e->angleDelta().y() / 120.0;
        if (notches != 0.0 && in_data_area(e->position())) zoom_at(time_at(e->position().x()), std::pow(WHEEL_ZOOM, notches));
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // The legend stays clickable (it chooses the primary signal).
        if (_plot->legend->visible() && _plot->legend->outerRect().contains(e->position().toPoint())) return false;
        _plot->setFocus(Qt::MouseFocusReason);
        if (e->button() == Qt::LeftButton && in_data_area(e->position())) {
            _press = e->position();
            _press_view = _view;
            _dragging = false;
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (_press) {
            const double dx = e->position().x() - _press->x();
            if (!_dragging && std::abs(dx) >= CLICK_SLOP_PX) _dragging = true;
            if (_dragging) {
                const double per_px = _press_view.size() / std::max(1, _plot->axisRect()->width());
                set_view(_press_view.lower - dx * per_px, _press_view.upper - dx * per_px);
            }
        }
        set_hover(in_data_area(e->position()) ? std::optional<double>(time_at(e->position().x())) : std::nullopt);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A press this filter let through (on the legend) ends in the plot too.
        if (!_press) return false;
        if (e->button() == Qt::LeftButton) {
            if (!_dragging && in_data_area(e->position())) pin(time_at(e->position().x()));
            _press.reset();
            _dragging = false;
        }
        return true;
    }
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::Leave:
        set_hover(std::nullopt);
        return false;
    case QEvent::KeyPress: {
        auto* e = static_cast<QKeyEvent*>(event);
        if (e->key() == Qt::Key_Home) {
            show_all();
            return true;
        }
        if (e->key() == Qt::Key_Escape && _pinned) {
            pin(std::nullopt);
            return true;
        }
        return false;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

}  // namespace plot
