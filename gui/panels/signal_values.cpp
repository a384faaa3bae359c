/*
 * Builds the tool tip of a stale value from why it is stale and, when a sample time is known, the
 * local clock time of that sample.
 */
#include "panels/signal_values.hpp"

#include <QDateTime>
#include <cmath>

namespace gui {

QString stale_tip(const SignalValues& s) {
    if (!s.stale()) return {};
    const QString what = s.age == app::ValueAge::not_polled ? QStringLiteral("not polled") : QStringLiteral("no new value");
    if (!s.last_t) return what;
    const QString clock =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(*s.last_t * 1000.0))).toString("HH:mm:ss");
    return QStringLiteral("%1 since %2").arg(what, clock);
}

}  // namespace gui
