// What a signal shows, in the window's views, in korvane-cli and in the
// pictures alike: the text of a value (the state text of a listed value,
// else the number and its unit), the unit conversion (temperatures in
// Fahrenheit while that is chosen) and the zones in displayed units. The
// store always holds the profile's units; everything shown converts here.
//
// Two units are temperatures: "C", a temperature (shown as °F it is
// x × 9/5 + 32), and "C diff", a difference of two temperatures (shown as
// "F diff" it is x × 9/5 only: a difference of 10 C is one of 18 F).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/number_text.hpp"
#include "base/number.hpp"
#include "profile/pid.hpp"

namespace app {

// Zone thresholds in displayed units; absent means no threshold.
struct Zones {
    std::optional<obdcore::Number> warn_hi;
    std::optional<obdcore::Number> redline_hi;
    std::optional<obdcore::Number> warn_lo;
    std::optional<obdcore::Number> redline_lo;
};

// The text an enumerated signal lists for `v` ("Closed loop"); null when it
// lists none.
inline const std::string* state_text(const obdcore::Pid& p, const obdcore::Number& v) { return p.states.find(v); }

// A reading as a view shows it: "--" when absent, the listed state's text,
// else the number in the views' short form.
inline std::string reading_text(const obdcore::StateTexts& states, const std::optional<obdcore::Number>& v) {
    if (!v) return "--";
    if (const std::string* text = states.find(*v)) return *text;
    return number_text(*v);
}

inline constexpr std::string_view CELSIUS = "C";
inline constexpr std::string_view CELSIUS_DIFFERENCE = "C diff";

struct DisplayUnits {
    bool fahrenheit = false;

    // A temperature signal is one whose unit is exactly "C"; a temperature
    // difference one whose unit is exactly "C diff".
    static bool is_temperature(const obdcore::Pid& p) { return p.unit == CELSIUS; }
    static bool is_temperature_difference(const obdcore::Pid& p) { return p.unit == CELSIUS_DIFFERENCE; }

    // The same for any value that comes with a unit text (a freeze frame's,
    // a monitor test's): whether it converts, its value and its unit shown.
    bool converts_unit(std::string_view unit) const {
        return fahrenheit && (unit == CELSIUS || unit == CELSIUS_DIFFERENCE);
    }
    double value_in(std::string_view unit, double v) const {
        if (!converts_unit(unit)) return v;
        return unit == CELSIUS ? v * 9.0 / 5.0 + 32.0 : v * 9.0 / 5.0;
    }
    std::string unit_text(std::string_view unit) const {
        if (!converts_unit(unit)) return std::string(unit);
        return unit == CELSIUS ? "F" : "F diff";
    }

    bool converts(const obdcore::Pid& p) const { return converts_unit(p.unit); }

    std::optional<obdcore::Number> value(const obdcore::Pid& p, const std::optional<obdcore::Number>& v) const {
        if (!v || !converts(p)) return v;
        return obdcore::Number(value_in(p.unit, v->to_double()));
    }

    std::string unit(const obdcore::Pid& p) const { return unit_text(p.unit); }

    // The signal's range in displayed units, for a graph that draws in % of
    // it; absent when the profile gives none (vmin equal to vmax).
    std::optional<std::pair<double, double>> range(const obdcore::Pid& p) const {
        if (!has_range(p)) return std::nullopt;
        return std::make_pair(value(p, p.vmin)->to_double(), value(p, p.vmax)->to_double());
    }

    // The normalised graph draws a stored value as a percentage of the
    // signal's range; a signal whose range is empty keeps its own scale.
    static bool has_range(const obdcore::Pid& p) { return !(p.vmax == p.vmin); }
    static double percent_of_range(const obdcore::Pid& p, double stored) {
        const double vmin = p.vmin.to_double();
        return (stored - vmin) / (p.vmax.to_double() - vmin) * 100.0;
    }

    // The signal's zone limits in displayed units.
    Zones zones(const obdcore::Pid& p) const {
        return Zones{value(p, p.warn_hi), value(p, p.redline_hi), value(p, p.warn_lo), value(p, p.redline_lo)};
    }

    // What a view shows for a stored value: the state text of a listed
    // value, else the number in displayed units followed by the unit when
    // `with_unit`; "--" when absent.
    std::string text(const obdcore::Pid& p, const std::optional<obdcore::Number>& stored, bool with_unit) const {
        if (!stored) return "--";
        if (const std::string* state = state_text(p, *stored)) return *state;
        std::string out = number_text(*value(p, stored));
        const std::string u = unit(p);
        if (with_unit && !u.empty()) out += " " + u;
        return out;
    }

    // The same with the number written exactly, as a capture holds it
    // ("82", "12.25 psi"): what a report prints.
    std::string exact_text(const obdcore::Pid& p, const std::optional<obdcore::Number>& stored) const {
        if (!stored) return "--";
        if (const std::string* state = state_text(p, *stored)) return *state;
        const std::string u = unit(p);
        return value(p, stored)->text() + (u.empty() ? "" : " " + u);
    }

    // "Injection control pressure (psi)": a curve's caption.
    std::string caption(const obdcore::Pid& p) const { return p.name + " (" + unit(p) + ")"; }
};

}  // namespace app
