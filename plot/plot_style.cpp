#include "plot/plot_style.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMetaObject>
#include <QPointer>
#include <QVariant>

#include <cmath>
#include <mutex>

#include <qcustomplot.h>

#include "app/number_text.hpp"
#include "plot/curve_colors.hpp"
#include "plot/curve_plot.hpp"

namespace plot::style {

namespace {

constexpr int CLICK_TOLERANCE_PX = 8;
constexpr double VALUE_PAD = 0.03;  // of the data's span, above and below
constexpr int AXIS_FONT_PT = 8;
constexpr int LEGEND_SPACING_PX = 12;
// Where the plot keeps its background colour and grid opacity, and an axis
// its whole label.
constexpr const char* BACKGROUND_PROPERTY = "korvane_background";
constexpr const char* GRID_OPACITY_PROPERTY = "korvane_grid_opacity";
constexpr const char* LABEL_PROPERTY = "korvane_label";

void style_axis_text(QCPAxis* axis, const QColor& c) {
    axis->setLabelColor(c);
    axis->setTickLabelColor(c);
}

void axis_pens(QCPAxis* axis, const QColor& c, int width = 1) {
    axis->setBasePen(QPen(c, width));
    axis->setTickPen(QPen(c));
    axis->setSubTickPen(QPen(c));
}

QPen grid_pen(const QColor& fg, double opacity) {
    QColor c = fg;
    c.setAlphaF(static_cast<float>(opacity));
    return QPen(c, 0, Qt::SolidLine);
}

QColor background_of(const QCustomPlot* plot) {
    const QVariant v = plot->property(BACKGROUND_PROPERTY);
    return v.isValid() ? v.value<QColor>() : QColor("#111111");
}

void set_label(QCPAxis* axis, const QString& label) {
    axis->setProperty(LABEL_PROPERTY, label);
    axis->setLabel(label);
}

QCPTextElement* title_element(const QCustomPlot* plot) {
    QCPLayoutGrid* layout = plot->plotLayout();
    for (int i = 0; i < layout->elementCount(); ++i)
        if (auto* t = qobject_cast<QCPTextElement*>(layout->elementAt(i))) return t;
    return nullptr;
}

class PlotAccessible : public QAccessibleWidget {
public:
    explicit PlotAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Chart) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description) {
            if (auto* plot = dynamic_cast<const CurvePlot*>(widget())) return plot->accessible_description();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* plot_factory(const QString&, QObject* obj) {
    if (obj == nullptr || !obj->isWidgetType()) return nullptr;
    if (dynamic_cast<CurvePlot*>(obj) == nullptr) return nullptr;
    return new PlotAccessible(static_cast<QWidget*>(obj));
}

// The caption the window gives is "{name} ({unit})"; the description names
// the signal and puts the unit after the value instead.
std::string bare_name(const std::string& caption, const std::string& unit) {
    const std::string suffix = " (" + unit + ")";
    if (caption.size() > suffix.size() && caption.compare(caption.size() - suffix.size(), suffix.size(), suffix) == 0)
        return caption.substr(0, caption.size() - suffix.size());
    return caption;
}

}  // namespace

QColor background(const QCustomPlot* plot) { return background_of(plot); }

QColor foreground(const QCustomPlot* plot) {
    return relative_luminance(background_of(plot).name().toStdString()) > 0.5 ? QColor("#404040")
                                                                                : QColor("#c0c0c0");
}

QColor color(const std::string& text) { return QColor(QString::fromStdString(text)); }

bool readable(const QCustomPlot* plot, const QColor& c) {
    return contrast_ratio(c.name().toStdString(), background_of(plot).name().toStdString()) >= TEXT_CONTRAST;
}

void setup(QCustomPlot* plot, double grid_opacity) {
    plot->setSelectionTolerance(CLICK_TOLERANCE_PX);
    // Two-pixel lines drawn as separate segments skip the costly joins of a
    // stroked polyline; at this width the joins are not visible anyway.
    plot->setPlottingHint(QCP::phFastPolylines, true);
    plot->setProperty(GRID_OPACITY_PROPERTY, grid_opacity);
    for (QCPAxis* axis : plot->axisRect()->axes()) {
        compact_axis(axis);
        axis->grid()->setZeroLinePen(Qt::NoPen);
    }
    set_label(plot->xAxis, "time (s)");
    plot->xAxis->grid()->setVisible(true);
    plot->yAxis->grid()->setVisible(true);
    plot->xAxis2->setVisible(false);
    plot->yAxis2->setVisible(false);

    // The legend gets a row of its own above the data area, its entries in
    // columns: it never covers a curve, whatever the number of signals.
    QCPLegend* legend = plot->legend;
    legend->setVisible(true);
    plot->axisRect()->insetLayout()->take(legend);
    QCPLayoutGrid* layout = plot->plotLayout();
    layout->insertRow(0);
    layout->addElement(0, 0, legend);
    layout->setRowStretchFactor(0, 0.001);  // as tall as its entries, no more
    layout->setRowSpacing(0);
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    legend->setIconSize(20, 10);
    legend->setMargins(QMargins(6, 4, 6, 0));
    legend->setColumnSpacing(LEGEND_SPACING_PX);
    legend->setRowSpacing(0);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    QFont f = legend->font();
    f.setPointSize(AXIS_FONT_PT + 1);
    legend->setFont(f);
    set_background(plot, color("#111"));
}

void set_background(QCustomPlot* plot, const QColor& c) {
    plot->setProperty(BACKGROUND_PROPERTY, c);
    plot->setBackground(QBrush(c));
    const QColor fg = foreground(plot);
    const double opacity = plot->property(GRID_OPACITY_PROPERTY).toDouble();
    for (QCPAxis* axis : plot->axisRect()->axes()) axis->grid()->setPen(grid_pen(fg, opacity));
    neutral_axis(plot->xAxis, full_label(plot->xAxis));
    plot->legend->setTextColor(fg);
    if (QCPTextElement* t = title_element(plot)) t->setTextColor(fg);
}

void compact_axis(QCPAxis* axis) {
    QFont f = axis->tickLabelFont();
    f.setPointSize(AXIS_FONT_PT);
    axis->setTickLabelFont(f);
    axis->setLabelFont(f);
    axis->setPadding(2);
    axis->setLabelPadding(2);
    axis->setTickLabelPadding(3);
    axis->setTickLengthIn(0);
    axis->setTickLengthOut(4);
    axis->setSubTickLengthIn(0);
    axis->setSubTickLengthOut(2);
    axis->setNumberFormat("g");
    axis->setNumberPrecision(4);
    axis->ticker()->setTickCount(5);
}

void fit_layout(QCustomPlot* plot) {
    // As many legend columns as the widest entry allows.
    QCPLegend* legend = plot->legend;
    int widest = 0;
    for (int i = 0; i < legend->itemCount(); ++i)  // cells, some of them empty
        if (QCPAbstractLegendItem* item = legend->item(i)) widest = std::max(widest, item->minimumOuterSizeHint().width());
    const int room = plot->width() - legend->margins().left() - legend->margins().right();
    const int columns = widest > 0 ? std::max(1, (room + LEGEND_SPACING_PX) / (widest + LEGEND_SPACING_PX)) : 1;
    if (columns != legend->wrap()) {
        legend->setWrap(columns);
        legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
    }
    // A label longer than its axis is shortened with an ellipsis.
    const int height = plot->axisRect()->height();
    for (QCPAxis* axis : plot->axisRect()->axes(QCPAxis::atLeft | QCPAxis::atRight)) {
        const QString full = full_label(axis);
        const QString shown =
            height > 20 ? QFontMetrics(axis->labelFont()).elidedText(full, Qt::ElideRight, height - 4) : full;
        if (shown != axis->label()) axis->setLabel(shown);
    }
}

void lay_out(QCustomPlot* plot) {
    fit_layout(plot);
    for (auto phase : {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins, QCPLayoutElement::upLayout})
        plot->plotLayout()->update(phase);
}

void autoscale(QCustomPlot* plot, const std::optional<QCPRange>& time_range) {
    for (QCPAxis* axis : plot->axisRect()->axes(QCPAxis::atLeft | QCPAxis::atRight)) {
        bool found = false;
        QCPRange r;
        for (QCPAbstractPlottable* pl : axis->plottables()) {
            if (!pl->visible()) continue;
            bool ok = false;
            const QCPRange pr = pl->getValueRange(ok, QCP::sdBoth, time_range.value_or(QCPRange()));
            if (!ok) continue;
            if (found) r.expand(pr);
            else r = pr;
            found = true;
        }
        if (!found) continue;
        double pad = r.size() * VALUE_PAD;
        if (pad == 0.0) pad = r.lower == 0.0 ? 1.0 : std::abs(r.lower) * 0.05;  // a flat line
        axis->setRange(r.lower - pad, r.upper + pad);
    }
    if (time_range)
        plot->xAxis->setRange(*time_range);
    else
        plot->xAxis->rescale(true);
}

QString full_label(const QCPAxis* axis) { return axis->property(LABEL_PROPERTY).toString(); }

void neutral_axis(QCPAxis* axis, const QString& label) {
    set_label(axis, label);
    const QColor fg = foreground(axis->parentPlot());
    axis_pens(axis, fg);
    style_axis_text(axis, fg);
}

void colored_axis(QCPAxis* axis, const QColor& c, const QString& label) {
    set_label(axis, label);
    if (readable(axis->parentPlot(), c)) {
        axis_pens(axis, c);
        style_axis_text(axis, c);
        return;
    }
    // The text in the theme's colour; the axis line, drawn thicker, says
    // whose scale it is.
    const QColor fg = foreground(axis->parentPlot());
    axis_pens(axis, fg);
    axis->setBasePen(QPen(c, 3));
    style_axis_text(axis, fg);
}

void set_points(QCPGraph* g, const std::vector<double>& xs, const std::vector<double>& ys) {
    const std::size_t n = std::min(xs.size(), ys.size());
    QVector<QCPGraphData> pts;
    pts.reserve(static_cast<qsizetype>(n));
    bool sorted = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && xs[i] < xs[i - 1]) sorted = false;
        pts.append(QCPGraphData(xs[i], ys[i]));
    }
    g->data()->set(pts, sorted);
}

void set_title(QCustomPlot* plot, const QString& text) {
    QCPLayoutGrid* layout = plot->plotLayout();
    QCPTextElement* t = title_element(plot);
    if (text.isEmpty()) {
        if (t) {
            layout->remove(t);
            layout->simplify();
        }
        return;
    }
    if (!t) {
        layout->insertRow(0);
        QFont f = plot->legend->font();
        f.setBold(true);
        t = new QCPTextElement(plot, text, f);
        t->setMargins(QMargins(6, 4, 6, 0));
        layout->addElement(0, 0, t);
        layout->setRowStretchFactor(0, 0.001);
    }
    t->setText(text);
    t->setTextColor(foreground(plot));
}

QString title(const QCustomPlot* plot) {
    const QCPTextElement* t = title_element(plot);
    return t ? t->text() : QString();
}

QString describe(const std::vector<DescribedCurve>& curves) {
    QStringList parts;
    for (const auto& c : curves) {
        std::string s = bare_name(c.caption, c.unit) + " " + (c.last ? app::number_text(*c.last) : std::string("--"));
        if (c.last && !c.value_unit.empty()) s += " " + c.value_unit;
        parts << QString::fromStdString(s);
    }
    return parts.join("; ");
}

void install_accessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(plot_factory); });
}

void notify_description_changed(QObject* plot) {
    if (!QAccessible::isActive()) return;
    static const char* const PENDING = "_a11y_description_pending";
    if (plot->property(PENDING).toBool()) return;
    plot->setProperty(PENDING, true);
    QPointer<QObject> guard(plot);
    QMetaObject::invokeMethod(
        plot,
        [guard] {
            if (!guard) return;
            guard->setProperty(PENDING, false);
            QAccessibleEvent ev(guard.data(), QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&ev);
        },
        Qt::QueuedConnection);
}

const char* theme_background(const QString& theme) { return theme == "light" ? "#fafafa" : "#111"; }

}  // namespace plot::style
