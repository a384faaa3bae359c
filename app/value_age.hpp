// Whether a value the views show is still the vehicle's value now. A
// signal nobody polls keeps its last value in the store; so does one whose
// reads stopped coming (a slow or stuck link). Both are shown as stale:
// greyed, with the time of the last value, never as if they were live.
#pragma once

#include <algorithm>
#include <optional>

namespace app {

// A polled value goes stale after this many of its poll periods without a
// new sample...
inline constexpr double STALE_PERIODS = 3.0;
// ...but never sooner than this: a value read a little late on a busy link
// is not worth a flicker between live and stale every tenth of a second.
inline constexpr double STALE_FLOOR_S = 1.0;

enum class ValueAge {
    live,        // polled, and read within its last few periods
    late,        // polled, but no new sample for STALE_PERIODS periods
    not_polled,  // the signal is not being polled: its value is the last one read
};

// The age of a value whose last sample came at `last_t` (absent: none
// came), at wall-clock time `now`, for a signal polled `hz` times a second
// when `polled`. Only meaningful while connected.
inline ValueAge value_age(bool polled, std::optional<double> last_t, double now, double hz) {
    if (!polled) return ValueAge::not_polled;
    if (!last_t) return ValueAge::live;  // nothing shown yet ("--")
    const double period = hz > 0 ? 1.0 / hz : 0.5;
    return now - *last_t > std::max(STALE_PERIODS * period, STALE_FLOOR_S) ? ValueAge::late : ValueAge::live;
}

}  // namespace app
