/*
 * Derives the status bar's link health by walking each channel's samples once, counting reads
 * inside the rate window and valueless samples inside the failure window; the session overload
 * turns capture time into wall-clock time first and adds the adapter wait.
 */
#include "app/link_health.hpp"

#include <algorithm>

#include "app/session.hpp"

namespace app {

namespace {

// Below this the rate of the first moments would jump about too much.
constexpr double MIN_RATE_SPAN_S = 1.0;

}  // namespace

LinkHealth link_health(obdcore::TimeSeriesStore& store, double now, double since) {
    LinkHealth h;
    // The span is the time since sampling began, kept between 1 s and RATE_WINDOW_S: 3 s after a
    // connect it is 3 s, so 30 reads give 10 per second.
    const double rate_span = std::clamp(now - since, MIN_RATE_SPAN_S, RATE_WINDOW_S);
    const double rate_from = now - rate_span;
    const double failed_from = now - FAILED_WINDOW_S;
    std::size_t reads = 0;
    for (const std::string& key : store.keys()) {
        for (const obdcore::Sample& s : store.channel(key).series(std::min(rate_from, failed_from))) {
            if (s.t > now) continue;
            if (s.t > rate_from) ++reads;
            if (s.t > failed_from && !s.v) ++h.failed;
        }
    }
    h.reads_per_s = static_cast<double>(reads) / rate_span;
    return h;
}

std::optional<LinkHealth> link_health(Session& session) {
    const std::optional<double> t0 = session.captures().t0();
    if (!session.is_connected() || !t0) return std::nullopt;
    const double now = *t0 + session.captures().now();
    LinkHealth h = link_health(session.captures().store(), now, *t0);
    h.adapter_wait_s = adapter_wait(session);
    return h;
}

std::optional<double> adapter_wait(const Session& session) { return session.adapter_wait(); }

}  // namespace app
