// What the table and the gauges show for one signal at a refresh, in the
// store's units: its value and its extremes (of the session, or of a
// reviewed capture), and whether the value is still live. The live views
// work it out; the pages only show it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "app/value_age.hpp"
#include "base/number.hpp"

namespace gui {

struct SignalValues {
    std::optional<obdcore::Number> value, lo, hi;
    app::ValueAge age = app::ValueAge::live;
    std::optional<double> last_t;  // wall-clock time of the value's sample
    bool stale() const { return age != app::ValueAge::live; }
};

// The values of a signal by key.
using ValuesOf = std::function<SignalValues(const std::string& key)>;

// The tool tip of a stale value: "not polled since 14:02:17" or "no new
// value since 14:02:17"; empty for a live one.
QString stale_tip(const SignalValues& s);

}  // namespace gui
