#include "widgets/arc_gauge.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <numbers>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include "app/number_text.hpp"

namespace gui {

namespace gauge {

double fraction(double v, double vmin, double vmax) {
    double f = (v - vmin) / (vmax - vmin);
    if (std::isnan(f)) return 0.0;  // a NaN reading rests the needle at the start
    return std::clamp(f, 0.0, 1.0);
}

double angle(double f) {
    if (std::isnan(f)) f = 0.0;
    return START - SWEEP * std::clamp(f, 0.0, 1.0);
}

std::pair<int, int> band_arc(double fa, double fb) {
    const double a = angle(fa);
    const double b = angle(fb);
    return {static_cast<int>(std::trunc(a * 16.0)), static_cast<int>(std::trunc((b - a) * 16.0))};
}

Ticks ticks(double vmin, double vmax) {
    const double lo = std::min(vmin, vmax), hi = std::max(vmin, vmax);
    Ticks out;
    const double span = hi - lo;
    if (!std::isfinite(span) || !(span > 0)) {
        // Nothing sensible to divide: the two ends alone.
        out.major = {vmin, vmax};
        return out;
    }
    auto count = [&](double step) { return std::floor(hi / step) - std::ceil(lo / step) + 1; };
    double power = std::pow(10.0, std::floor(std::log10(span / MAX_LABELS)));
    int mantissa = 1;
    for (int guard = 0; guard < 8 && count(mantissa * power) > MAX_LABELS; ++guard) {
        if (mantissa == 1) {
            mantissa = 2;
        } else if (mantissa == 2) {
            mantissa = 5;
        } else {
            mantissa = 1;
            power *= 10.0;
        }
    }
    out.step = mantissa * power;
    out.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(out.step) + 1e-9)));
    const double minor_step = out.step / (mantissa == 2 ? 4.0 : 5.0);
    const auto first = static_cast<long long>(std::ceil(lo / minor_step - 1e-9));
    const auto last = static_cast<long long>(std::floor(hi / minor_step + 1e-9));
    const int per_major = mantissa == 2 ? 4 : 5;
    for (long long i = first; i <= last && i - first < 200; ++i) {
        const double v = static_cast<double>(i) * minor_step + 0.0;  // + 0.0: never a negative zero
        (i % per_major == 0 ? out.major : out.minor).push_back(v);
    }
    if (vmax < vmin) {
        std::reverse(out.major.begin(), out.major.end());
        std::reverse(out.minor.begin(), out.minor.end());
    }
    return out;
}

std::string tick_label(double value, int decimals) {
    if (!std::isfinite(value) || std::abs(value) >= 1e7) return app::number_text(value);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value + 0.0, std::chars_format::fixed, decimals);
    std::string text(buf, res.ptr);
    if (text.find_first_not_of("-0.") == std::string::npos) text = decimals > 0 ? "0." + std::string(decimals, '0') : "0";
    return text;
}

std::string zone(const std::optional<obdcore::Number>& v, const GaugeZones& z) {
    if (!v) return "ok";
    if (z.redline_hi && *v >= *z.redline_hi) return "crit";
    if (z.redline_lo && *v <= *z.redline_lo) return "crit";
    if (z.warn_hi && *v >= *z.warn_hi) return "warn";
    if (z.warn_lo && *v <= *z.warn_lo) return "warn";
    return "ok";
}

const char* needle_color(const std::string& zone) {
    if (zone == "warn") return ArcGauge::AMBER;
    if (zone == "crit") return ArcGauge::RED;
    return "#e8e8e8";
}

}  // namespace gauge

namespace {

// The gauge as assistive technology sees it: an indicator whose value is
// the current reading within the dial's range.
class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit GaugeAccessible(ArcGauge* g) : QAccessibleWidget(g, QAccessible::Indicator) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QVariant currentValue() const override {
        const auto& v = gauge()->value();
        return v ? QVariant(v->to_double()) : QVariant();
    }
    void setCurrentValue(const QVariant&) override {}  // read-only
    QVariant maximumValue() const override { return std::max(gauge()->vmin(), gauge()->vmax()); }
    QVariant minimumValue() const override { return std::min(gauge()->vmin(), gauge()->vmax()); }
    QVariant minimumStepSize() const override { return 0.0; }

private:
    ArcGauge* gauge() const { return static_cast<ArcGauge*>(widget()); }
};

QAccessibleInterface* gauge_factory(const QString&, QObject* obj) {
    if (auto* g = qobject_cast<ArcGauge*>(obj)) return new GaugeAccessible(g);
    return nullptr;
}

std::string description_of(const ArcGauge& g) {
    std::string text = g.readout();
    if (g.value() && !g.unit().empty()) text += " " + g.unit();
    return text + " " + g.zone() + (g.stale() ? " (not live)" : "");
}

}  // namespace

ArcGauge::ArcGauge(std::string name, std::string unit, obdcore::Number vmin, obdcore::Number vmax,
                   std::optional<GaugeZones> zones, QWidget* parent)
    : QWidget(parent),
      _name(std::move(name)),
      _unit(std::move(unit)),
      _vmin(vmin.to_double()),
      _vmax(vmax.to_double()),
      _zones(zones.value_or(GaugeZones{})) {
    // An empty range would divide by zero; the dial then spans one unit.
    if (_vmax == _vmin) _vmax = _vmin + 1.0;
    _ticks = gauge::ticks(_vmin, _vmax);
    setMinimumSize(MIN_W, MIN_H);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(gauge_factory); });
    setAccessibleName(QString::fromStdString(caption()));
    setAccessibleDescription(QString::fromStdString(description_of(*this)));
    // The caption may be shortened to the gauge's width: the whole of it here.
    setToolTip(QString::fromStdString(caption()));
}

void ArcGauge::set_stale(bool stale) {
    if (stale == _stale) return;
    _stale = stale;
    setAccessibleDescription(QString::fromStdString(description_of(*this)));
    update();
}

void ArcGauge::set_value(std::optional<obdcore::Number> v, std::optional<obdcore::Number> peak) {
    const std::string before = readout();
    _value = v;
    _peak = peak;
    setAccessibleDescription(QString::fromStdString(description_of(*this)));
    // One call per refresh, so at most one event per refresh, and only when
    // the readout actually changed.
    if (readout() != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent ev(this, _value ? QVariant(_value->to_double()) : QVariant());
        QAccessible::updateAccessibility(&ev);
    }
    update();
}

std::vector<std::string> ArcGauge::labels() const {
    std::vector<std::string> out;
    for (double v : _ticks.major) out.push_back(gauge::tick_label(v, _ticks.decimals));
    return out;
}

int ArcGauge::heightForWidth(int w) const { return std::max(MIN_H, w + 14); }

std::string ArcGauge::caption() const { return _unit.empty() ? _name : _name + "  (" + _unit + ")"; }

QString ArcGauge::shown_caption() const {
    QFont f = font();
    f.setPointSize(8);
    return QFontMetrics(f).elidedText(QString::fromStdString(caption()), Qt::ElideRight, width() - 6);
}

void ArcGauge::paintEvent(QPaintEvent*) {
    const double w = width();
    const double h = height();
    const double side = std::min(w, h - 14.0);
    const double R = side / 2.0 - 6.0;
    const double cx = w / 2.0;
    const double cy = R + 8.0;
    auto at = [&](double deg, double r) {
        const double rad = deg * std::numbers::pi / 180.0;
        return QPointF(cx + r * std::cos(rad), cy - r * std::sin(rad));
    };

    QPainter qp(this);
    qp.setRenderHint(QPainter::Antialiasing);
    qp.fillRect(rect(), QColor("#141414"));

    // Dial face.
    qp.setPen(QPen(QColor("#2a2a2a"), 3));
    qp.setBrush(QColor("#0c0c0c"));
    qp.drawEllipse(QPointF(cx, cy), R, R);

    // Zone bands: redline high, warning high, redline low, warning low.
    const QRectF band_rect(cx - R + 3, cy - R + 3, 2 * (R - 3), 2 * (R - 3));
    qp.setBrush(Qt::NoBrush);
    auto band = [&](double fa, double fb, const char* color) {
        QPen pen{QColor(color), 4};
        pen.setCapStyle(Qt::FlatCap);
        qp.setPen(pen);
        const auto [start, span] = gauge::band_arc(fa, fb);
        qp.drawArc(band_rect, start, span);
    };
    auto frac = [&](const obdcore::Number& n) { return fraction(n.to_double()); };
    if (_zones.redline_hi) band(frac(*_zones.redline_hi), 1.0, RED);
    if (_zones.warn_hi) band(frac(*_zones.warn_hi), _zones.redline_hi ? frac(*_zones.redline_hi) : 1.0, AMBER);
    if (_zones.redline_lo) band(0.0, frac(*_zones.redline_lo), RED);
    if (_zones.warn_lo) band(_zones.redline_lo ? frac(*_zones.redline_lo) : 0.0, frac(*_zones.warn_lo), AMBER);

    // Ticks on the 1-2-5 step, the major ones labelled.
    QFont font = qp.font();
    font.setPointSize(7);
    qp.setFont(font);
    qp.setPen(QPen(QColor("#555555"), 1));
    for (double v : _ticks.minor) {
        const double a = gauge::angle(fraction(v));
        qp.drawLine(at(a, R - 3), at(a, R - 7));
    }
    for (double v : _ticks.major) {
        const double a = gauge::angle(fraction(v));
        qp.setPen(QPen(QColor("#dddddd"), 2));
        qp.drawLine(at(a, R - 3), at(a, R - 13));
        const QPointF c = at(a, R - 25);
        qp.setPen(QColor("#9a9a9a"));
        qp.drawText(QRectF(c.x() - 18, c.y() - 7, 36, 14), Qt::AlignCenter,
                    QString::fromStdString(gauge::tick_label(v, _ticks.decimals)));
    }

    // Peak mark, only where it would not hide under the needle.
    if (_peak && _value && !(*_peak == *_value)) {
        const double a = gauge::angle(frac(*_peak));
        qp.setPen(QPen(QColor("#e6c84b"), 2));
        qp.drawLine(at(a, R - 3), at(a, R - 14));
    }

    const QColor needle(_stale ? STALE : gauge::needle_color(zone()));
    if (_value) {
        const double a = gauge::angle(frac(*_value));
        QPainterPath path;
        path.moveTo(at(a + 90.0, 4.5));
        path.lineTo(at(a, R - 16));
        path.lineTo(at(a - 90.0, 4.5));
        path.lineTo(at(a + 180.0, 10));
        path.closeSubpath();
        qp.fillPath(path, needle);
    }

    // Hub.
    qp.setPen(Qt::NoPen);
    qp.setBrush(QColor("#999999"));
    qp.drawEllipse(QPointF(cx, cy), 5.0, 5.0);

    // Readout in the zone colour, in smaller type where it would not fit.
    const QString reading = QString::fromStdString(readout());
    font.setBold(true);
    for (int pt = 13; pt >= 8; --pt) {
        font.setPointSize(pt);
        if (QFontMetrics(font).horizontalAdvance(reading) <= 110) break;
    }
    qp.setFont(font);
    qp.setPen(needle);
    qp.drawText(QRectF(cx - 55, cy + 0.3 * R, 110, 22), Qt::AlignCenter, reading);

    // Caption, shortened with an ellipsis to the gauge's width.
    font.setPointSize(8);
    font.setBold(false);
    qp.setFont(font);
    qp.setPen(QColor("#9a9a9a"));
    qp.drawText(QRectF(0, h - 15, w, 14), Qt::AlignCenter, shown_caption());
    qp.end();
}

}  // namespace gui
