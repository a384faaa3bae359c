#include "plot/multi_axis_plot.hpp"

#include <algorithm>

#include <QVBoxLayout>

#include <qcustomplot.h>

#include "plot/plot_navigator.hpp"
#include "plot/plot_style.hpp"

namespace plot {

namespace {

constexpr double GRID_OPACITY = 0.2;
constexpr int CURVE_WIDTH_PX = 2;

// A value as % of `range`; a signal without a range of its own is drawn
// across the values it has.
void to_percent(const std::optional<ValueRange>& range, const std::vector<double>& ys, std::vector<double>& out) {
    double lo = 0.0, hi = 0.0;
    if (range && range->first != range->second) {
        std::tie(lo, hi) = *range;
    } else if (!ys.empty()) {
        const auto [mn, mx] = std::minmax_element(ys.begin(), ys.end());
        lo = *mn;
        hi = *mx;
    }
    out.resize(ys.size());
    for (std::size_t i = 0; i < ys.size(); ++i) out[i] = hi == lo ? 50.0 : (ys[i] - lo) / (hi - lo) * 100.0;
}

}  // namespace

MultiAxisPlot::MultiAxisPlot(QWidget* parent)
    : QWidget(parent),
      canvas(new QCustomPlot(this)),
      area(canvas->axisRect()),
      legend(canvas->legend),
      left_axis(canvas->yAxis) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(canvas);
    style::setup(canvas, GRID_OPACITY);
    canvas->setAutoAddPlottableToLegend(false);  // the layout adds entries in legend order
    style::neutral_axis(left_axis, QString());
    _nav = new PlotNavigator(canvas);
    // Each value axis scales to the curves drawn against it, and the time
    // axis to all of them (or to the navigator's range), once per replot.
    connect(canvas, &QCustomPlot::beforeReplot, canvas, [this] {
        style::autoscale(canvas, _nav->view());
        style::fit_layout(canvas);
    });
    auto make_primary = [this](const QCPAbstractPlottable* clicked) {
        for (const auto& [key, r] : _curves) {
            if (r.curve == clicked) {
                set_primary(key);
                return;
            }
        }
    };
    connect(canvas, &QCustomPlot::plottableClick, this,
            [make_primary](QCPAbstractPlottable* clicked, int, QMouseEvent*) { make_primary(clicked); });
    connect(canvas, &QCustomPlot::legendClick, this, [make_primary](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
        if (auto* entry = qobject_cast<QCPPlottableLegendItem*>(item)) make_primary(entry->plottable());
    });
    // The factory must be in place before the first accessibility event
    // (setAccessibleName sends one), which fixes the interface for good.
    style::install_accessibility();
    setAccessibleName("Graph");
}

void MultiAxisPlot::add_curve(const std::string& key, const std::string& name, const std::string& unit,
                              const std::string& color, const std::optional<ValueRange>& range) {
    if (_curves.contains(key)) return;
    QCPGraph* g = canvas->addGraph(canvas->xAxis, left_axis);
    g->setVisible(false);
    g->setName(QString::fromStdString(name));
    g->setPen(QPen(style::color(color), CURVE_WIDTH_PX));
    g->setSelectable(QCP::stWhole);  // clickable within the plot's tolerance
    Record r;
    r.color = color;
    r.name = name;
    r.unit = unit;
    r.range = range;
    r.curve = g;
    _curves.set(key, std::move(r));
    _order.push_back(key);
    if (!_primary) _primary = key;
    changed();
}

void MultiAxisPlot::set_primary(const std::string& key) {
    if (!_curves.contains(key) || _primary == key) return;
    _primary = key;
    changed();
}

void MultiAxisPlot::set_data(const std::string& key, const std::vector<double>& xs,
                             const std::vector<double>& ys) {
    Record* r = _curves.find(key);
    if (r == nullptr) return;
    r->xs = xs;
    r->ys = ys;
    r->last = ys.empty() ? std::nullopt : std::optional<double>(ys.back());
    show_points(*r);
    queue_replot();
}

// The curve's points as its axis shows them.
void MultiAxisPlot::show_points(Record& r) {
    if (!r.percent) {
        style::set_points(r.curve, r.xs, r.ys);
        return;
    }
    std::vector<double> pct;
    to_percent(r.range, r.ys, pct);
    style::set_points(r.curve, r.xs, pct);
}

void MultiAxisPlot::set_legend_note(const std::string& key, const QString& note) {
    Record* r = _curves.find(key);
    if (r == nullptr) return;
    r->note = note;
    show_name(*r);
    canvas->replot(QCustomPlot::rpQueuedReplot);
}

// The legend entry: the caption, the "% of range" mark, then the note.
void MultiAxisPlot::show_name(Record& r) {
    QString text = QString::fromStdString(r.name);
    if (r.percent) text += " [" + PERCENT_LABEL + "]";
    if (!r.note.isEmpty()) text += "  " + r.note;
    r.curve->setName(text);
}

void MultiAxisPlot::remove_curve(const std::string& key) {
    Record* r = _curves.find(key);
    if (r == nullptr) return;
    detach(*r);
    canvas->removeGraph(r->curve);
    _curves.erase(key);
    _order.erase(std::remove(_order.begin(), _order.end(), key), _order.end());
    if (_primary == key) _primary = _order.empty() ? std::nullopt : std::optional<std::string>(_order.front());
    changed();
}

void MultiAxisPlot::clear() {
    for (auto& [key, r] : _curves) {
        detach(r);
        canvas->removeGraph(r.curve);
    }
    _curves.clear();
    _order.clear();
    _primary.reset();
    changed();
}

void MultiAxisPlot::set_y_label(const std::string&) {}

void MultiAxisPlot::set_background(const std::string& color) {
    style::set_background(canvas, style::color(color));
    // Whether an axis's text reads in its curve's colour depends on it.
    changed();
}

void MultiAxisPlot::resizeEvent(QResizeEvent* ev) {
    QWidget::resizeEvent(ev);
    if (axes_that_fit() != _fit) changed();
}

// The canvas fills this widget, which knows its size first.
int MultiAxisPlot::axes_that_fit() const { return std::clamp(width() / 2 / AXIS_ROOM_PX, 2, MAX_AXES); }

// Takes a curve out of the picture; safe to call on a detached record. The
// curve item itself stays (parked, hidden, on the left axis) so that the
// next layout reuses it.
void MultiAxisPlot::detach(Record& r) {
    if (r.axis != nullptr) {
        r.curve->setVisible(false);
        r.curve->setValueAxis(left_axis);
    }
    r.axis = nullptr;
}

void MultiAxisPlot::changed() {
    if (_batch > 0) {
        _stale = true;
        return;
    }
    rebuild();
}

void MultiAxisPlot::rebuild() {
    _stale = false;
    _fit = axes_that_fit();
    for (auto& [key, r] : _curves) detach(r);
    for (QCPAxis* axis : _extra) area->removeAxis(axis);
    _extra.clear();
    // All entries at once: clearItems() lays the rest out again after each.
    legend->clear();
    if (!_primary) {
        // Nothing is plotted: the left axis no longer speaks for a signal.
        style::neutral_axis(left_axis, QString());
        queue_replot();
        return;
    }
    const std::vector<std::string> order = legend_order();

    // The units in legend order, with the signals of each.
    obdcore::OrderedMap<std::string, std::vector<Record*>> units;
    for (const std::string& key : order) {
        Record* r = _curves.find(key);
        std::vector<Record*>* on = units.find(r->unit);
        if (!on) on = &units.set(r->unit, {});
        on->push_back(r);
    }
    // Every unit its axis when they fit; else all but one axis go to the
    // first units, and the last is the shared "% of range" axis.
    const std::size_t fit = static_cast<std::size_t>(_fit);
    const std::size_t own = units.size() <= fit ? units.size() : fit - 1;
    auto new_right_axis = [this] {
        QCPAxis* axis = area->addAxis(QCPAxis::atRight);
        axis->setLowerEnding(QCPLineEnding::esNone);
        axis->setUpperEnding(QCPLineEnding::esNone);
        axis->grid()->setVisible(false);
        style::compact_axis(axis);
        _extra.push_back(axis);
        return axis;
    };

    QCPAxis* percent_axis = nullptr;
    std::size_t idx = 0;
    for (auto& [unit, records] : units) {
        QCPAxis* axis = nullptr;
        const bool percent = idx >= own;
        if (idx == 0) {
            axis = left_axis;
        } else if (!percent) {
            axis = new_right_axis();
        } else {
            if (!percent_axis) {
                percent_axis = new_right_axis();
                style::neutral_axis(percent_axis, PERCENT_LABEL);
            }
            axis = percent_axis;
        }
        if (!percent) {
            if (records.size() == 1)
                style::colored_axis(axis, style::color(records.front()->color),
                                    QString::fromStdString(records.front()->name));
            else
                style::neutral_axis(axis, unit.empty() ? QStringLiteral("(no unit)") : QString::fromStdString(unit));
        }
        for (Record* r : records) {
            r->axis = axis;
            r->percent = percent;
        }
        ++idx;
    }
    const int columns = std::max(1, legend->wrap());
    for (std::size_t i = 0; i < order.size(); ++i) {
        Record& r = *_curves.find(order[i]);
        r.curve->setValueAxis(r.axis);
        r.curve->setVisible(true);
        show_points(r);
        show_name(r);
        // Straight into its cell: addItem() would search for the next free one.
        const int at = static_cast<int>(i);
        legend->addElement(at / columns, at % columns, new QCPPlottableLegendItem(legend, r.curve));
    }
    queue_replot();
}

void MultiAxisPlot::queue_replot() {
    canvas->replot(QCustomPlot::rpQueuedReplot);
    style::notify_description_changed(this);
}

std::vector<std::string> MultiAxisPlot::legend_order() const {
    std::vector<std::string> out;
    if (!_primary) return out;
    out.push_back(*_primary);
    for (const auto& key : _order)
        if (key != *_primary) out.push_back(key);
    return out;
}

std::vector<QCPAxis*> MultiAxisPlot::right_axes() const { return _extra; }

QString MultiAxisPlot::accessible_description() const {
    std::vector<style::DescribedCurve> out;
    for (const auto& key : legend_order()) {
        const Record& r = *_curves.find(key);
        out.push_back({r.name, r.unit, r.last, r.unit});
    }
    return style::describe(out);
}

}  // namespace plot
