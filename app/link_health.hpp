// How well the link is doing while polling, as the window's status bar
// shows it: the signal reads per second, the reads that brought no value in
// the last ten seconds, and the adapter wait in use when the link tells it.
// Worked out from the samples the polling thread pushes into the store (a
// failed read is a sample without a value), so it needs nothing from the
// polling thread itself.
#pragma once

#include <cstddef>
#include <optional>

#include "acquisition/store.hpp"

namespace app {

class Session;

// The span the read rate is averaged over, and the span failures are
// counted in, in seconds.
inline constexpr double RATE_WINDOW_S = 5.0;
inline constexpr double FAILED_WINDOW_S = 10.0;

struct LinkHealth {
    double reads_per_s = 0.0;
    std::size_t failed = 0;  // in the last FAILED_WINDOW_S
    // How long the adapter is given to answer a request, in seconds;
    // absent while the link does not say.
    std::optional<double> adapter_wait_s;
};

// The health of `store`'s samples at wall-clock time `now`; `since` is when
// sampling began (a connect, a new capture), so that the first seconds are
// not averaged over time that had no polling.
LinkHealth link_health(obdcore::TimeSeriesStore& store, double now, double since);

// The session's link health; absent while no link is up.
std::optional<LinkHealth> link_health(Session& session);

// The adapter wait the session's link uses now, when it can tell; the
// status bar shows it beside the read rate.
std::optional<double> adapter_wait(const Session& session);

}  // namespace app
