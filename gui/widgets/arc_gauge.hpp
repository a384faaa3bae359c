// One round instrument, painted by hand: a 270-degree dial over the signal's
// range with warning and redline bands, ticks on round 1-2-5 steps (the
// major ones labelled), a needle coloured by the zone of the value, a mark
// at the peak, a readout and a caption (shortened to the gauge's width, the
// whole of it in the tool tip). A value that is no longer live is drawn
// grey. The palette is fixed and dark, whatever the window theme.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "app/signal_display.hpp"
#include "base/escape.hpp"
#include "base/number.hpp"
#include "profile/pid.hpp"

namespace gui {

// Zone thresholds in displayed units; absent means no threshold.
using GaugeZones = app::Zones;

// Dial geometry and text helpers, free of any widget so they can be checked
// on their own. Angles are in degrees, 0 at three o'clock, counter-clockwise
// positive.
namespace gauge {

inline constexpr double START = 225.0;  // dial start, lower left
inline constexpr double SWEEP = 270.0;  // clockwise extent of the dial

// (v - vmin) / (vmax - vmin), clamped to 0..1.
double fraction(double v, double vmin, double vmax);
// START - SWEEP * f, with f clamped to 0..1.
double angle(double f);
// drawArc's start and span, in whole sixteenths of a degree (truncated),
// of the band from fraction fa to fraction fb.
std::pair<int, int> band_arc(double fa, double fb);
// The ticks of a dial over vmin..vmax (either order): the major ones at
// the multiples of a step of 1, 2 or 5 times a power of ten, the smallest
// that leaves at most MAX_LABELS of them on the dial; minor ones between
// them at a fifth of the step (a quarter of a step of 2).
inline constexpr int MAX_LABELS = 7;
struct Ticks {
    double step = 0.0;
    std::vector<double> major, minor;
    int decimals = 0;  // of the labels: as many as the step needs
};
Ticks ticks(double vmin, double vmax);
// A major tick's label with the step's decimals ("-40", "0.5").
std::string tick_label(double value, int decimals);
// "ok", "warn" or "crit": redline before warning, high before low, bounds
// inclusive; an absent value is "ok".
std::string zone(const std::optional<obdcore::Number>& v, const GaugeZones& z);
// The needle (and readout) colour of a zone.
const char* needle_color(const std::string& zone);

}  // namespace gauge

class ArcGauge : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* AMBER = "#e6a23c";
    static constexpr const char* RED = "#e6194B";
    static constexpr double START = gauge::START;
    static constexpr double SWEEP = gauge::SWEEP;
    static constexpr const char* STALE = "#777777";  // needle and readout of a value not live
    static constexpr int MIN_W = 172;
    static constexpr int MIN_H = 176;

    // A maximum equal to the minimum becomes minimum + 1.
    ArcGauge(std::string name, std::string unit, obdcore::Number vmin, obdcore::Number vmax,
             std::optional<GaugeZones> zones = std::nullopt, QWidget* parent = nullptr);

    // Texts shown in place of the numbers they list (an enumerated signal).
    void set_states(obdcore::StateTexts states) { _states = std::move(states); }

    // Stores the value and the peak and asks for a repaint.
    void set_value(std::optional<obdcore::Number> v, std::optional<obdcore::Number> peak = std::nullopt);
    // A value that is no longer the vehicle's (not polled, or late): grey.
    void set_stale(bool stale);
    bool stale() const { return _stale; }

    const std::string& name() const { return _name; }
    const std::string& unit() const { return _unit; }
    double vmin() const { return _vmin; }
    double vmax() const { return _vmax; }
    const GaugeZones& zones() const { return _zones; }
    const std::optional<obdcore::Number>& value() const { return _value; }
    const std::optional<obdcore::Number>& peak() const { return _peak; }

    double fraction(double v) const { return gauge::fraction(v, _vmin, _vmax); }
    std::string zone() const { return gauge::zone(_value, _zones); }
    const gauge::Ticks& ticks() const { return _ticks; }
    // The labels of the major ticks, from vmin's end to vmax's.
    std::vector<std::string> labels() const;
    // "--", the state text of a listed value, or the value in %g: what
    // every view shows for a reading.
    // A state text comes from the profile: shown with its control characters escaped.
    std::string readout() const { return obdcore::escape_text(app::reading_text(_states, _value)); }
    // "{name}  ({unit})", or the name alone when the unit is empty.
    std::string caption() const;
    // The caption as drawn: shortened with "…" to the gauge's width.
    QString shown_caption() const;

    // Taller than wide by the caption's strip, so the dial fills the width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent* ev) override;

private:
    std::string _name;
    std::string _unit;
    double _vmin;
    double _vmax;
    GaugeZones _zones;
    std::optional<obdcore::Number> _value;
    std::optional<obdcore::Number> _peak;
    obdcore::StateTexts _states;
    gauge::Ticks _ticks;
    bool _stale = false;
};

}  // namespace gui
