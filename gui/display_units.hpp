// The window's display conversion: temperatures in Fahrenheit while that is
// chosen, everything else as the profile gives it. The store always holds
// the profile's units; every view converts through here.
#pragma once

#include <optional>
#include <string>

#include "base/number.hpp"
#include "number_text.hpp"
#include "profile/pid.hpp"
#include "widgets/arc_gauge.hpp"

namespace gui {

struct DisplayUnits {
    bool fahrenheit = false;

    // A temperature signal is one whose unit is exactly "C".
    static bool is_temperature(const obdcore::Pid& p) { return p.unit == "C"; }

    bool converts(const obdcore::Pid& p) const { return fahrenheit && is_temperature(p); }

    std::optional<obdcore::Number> value(const obdcore::Pid& p, const std::optional<obdcore::Number>& v) const {
        if (!v || !converts(p)) return v;
        return obdcore::Number(v->to_double() * 9.0 / 5.0 + 32.0);
    }

    std::string unit(const obdcore::Pid& p) const { return converts(p) ? "F" : p.unit; }

    // The normalised graph draws a stored value as a percentage of the
    // signal's range; a signal whose range is empty keeps its own scale.
    static bool has_range(const obdcore::Pid& p) { return !(p.vmax == p.vmin); }
    static double percent_of_range(const obdcore::Pid& p, double stored) {
        const double vmin = p.vmin.to_double();
        return (stored - vmin) / (p.vmax.to_double() - vmin) * 100.0;
    }

    // The signal's zone limits in displayed units.
    GaugeZones zones(const obdcore::Pid& p) const {
        return GaugeZones{value(p, p.warn_hi), value(p, p.redline_hi), value(p, p.warn_lo), value(p, p.redline_lo)};
    }

    // What a view shows for a stored value: the state text of a listed
    // value, else the number in displayed units followed by the unit when
    // `with_unit`; "--" when absent.
    std::string text(const obdcore::Pid& p, const std::optional<obdcore::Number>& stored, bool with_unit) const {
        if (!stored) return "--";
        if (const std::string* state = p.states.find(*stored)) return *state;
        std::string out = number_text(*value(p, stored));
        const std::string u = unit(p);
        if (with_unit && !u.empty()) out += " " + u;
        return out;
    }

    // "Injection control pressure (psi)": a curve's caption.
    std::string caption(const obdcore::Pid& p) const { return p.name + " (" + unit(p) + ")"; }
};

}  // namespace gui
