/*
 * Builds three permanent status-bar indicators and refreshes what they show. The constructor
 * creates a connection label, a health label and a recording box holding a red dot and a text
 * label, all plain text. Health and recording start hidden. The static text builders depend only
 * on the session or link health passed in. The show_ methods change a label only when its text or
 * style differs from what it already shows.
 */
#include "status_indicators.hpp"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <cmath>

#include "shown_text.hpp"

namespace gui {

namespace {

// The separator between parts is a middle dot with two spaces on each side.
const QString SEP = QStringLiteral("  \u00b7  ");
constexpr int INDICATOR_GAP = 18;

QLabel* plain_label(QWidget* parent, const QString& name) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(name);
    return l;
}

// The label shows `text` and is announced as it shows it.
void show(QLabel* label, const QString& text) {
    // Returning early on unchanged text avoids setting the text and accessible name again on every
    // refresh.
    if (label->text() == text) return;
    label->setText(text);
    label->setAccessibleName(text);
}

}  // namespace

StatusIndicators::StatusIndicators(QStatusBar* bar) : QObject(bar) {
    _connection = plain_label(bar, QStringLiteral("connection_indicator"));
    _health = plain_label(bar, QStringLiteral("health_indicator"));
    // Room between the indicators, which the status bar sets side by side.
    _connection->setContentsMargins(INDICATOR_GAP, 0, 0, 0);
    _health->setContentsMargins(INDICATOR_GAP, 0, 0, 0);
    _recording = new QWidget(bar);
    _recording->setObjectName(QStringLiteral("recording_indicator"));
    auto* layout = new QHBoxLayout(_recording);
    layout->setContentsMargins(INDICATOR_GAP, 0, 0, 0);
    layout->setSpacing(4);
    auto* dot = plain_label(_recording, QStringLiteral("recording_dot"));
    dot->setText(QStringLiteral("\u25cf"));
    dot->setStyleSheet(QStringLiteral("color:#e6194B;"));
    dot->setAccessibleName(QStringLiteral("Recording"));
    _recording_text = plain_label(_recording, QStringLiteral("recording_text"));
    layout->addWidget(dot);
    layout->addWidget(_recording_text);
    // The indicators are added in this order, so the connection label comes after the other two.
    bar->addPermanentWidget(_recording);
    bar->addPermanentWidget(_health);
    bar->addPermanentWidget(_connection);
    _health->hide();
    _recording->hide();
}

QString StatusIndicators::connection_text(const app::Session& session) {
    // Only connected and polling go on to describe the link; every other state has a fixed text.
    switch (session.state()) {
        case app::State::disconnected: return QStringLiteral("Not connected");
        case app::State::connecting: return QStringLiteral("Connecting\u2026");
        case app::State::polling_failed: return QStringLiteral("Polling stopped");
        case app::State::connected:
        case app::State::polling: break;
    }
    const auto& c = session.connection();
    // Connected without connection details yet shows just "Connected".
    if (!c) return QStringLiteral("Connected");
    QString text = c->mock ? QStringLiteral("Mock") : QStringLiteral("ELM327");
    if (c->baud) text += QStringLiteral(" at %1 baud").arg(*c->baud);
    // Without an answer from the vehicle, the protocol and the request summary are left out.
    if (!c->vehicle_answered) return text + SEP + QStringLiteral("no answer from the vehicle");
    text += SEP + QStringLiteral("protocol ") + shown(c->protocol);
    // The request summary is appended only when it is not empty.
    if (const std::string requests = session.request_summary(); !requests.empty())
        text += SEP + QString::fromStdString(requests);
    return text;
}

QString StatusIndicators::health_text(const app::LinkHealth& h) {
    // Whole reads per second once there are a few; tenths below that.
    const double rate = h.reads_per_s;
    // For example, 12.6 reads/s shows as "13", and 4.27 shows as "4.3".
    QString text = QStringLiteral("%1 reads/s").arg(rate >= 10.0 ? QString::number(std::lround(rate))
                                                                  : QString::number(rate, 'f', 1));
    text += SEP + QStringLiteral("%1 failed in %2 s").arg(h.failed).arg(static_cast<int>(app::FAILED_WINDOW_S));
    // The wait is given in seconds and shown in whole milliseconds, so 0.0427 s becomes "wait 43
    // ms".
    if (h.adapter_wait_s) text += SEP + QStringLiteral("wait %1 ms").arg(std::lround(*h.adapter_wait_s * 1000.0));
    return text;
}

void StatusIndicators::show_connection(const app::Session& session) { show(_connection, connection_text(session)); }

void StatusIndicators::show_health(const std::optional<app::LinkHealth>& health) {
    _health->setVisible(health.has_value());
    if (!health) return;
    show(_health, health_text(*health));
    // The text turns orange when any read failed, and an empty style sheet brings back the default
    // look.
    const QString style = health->failed > 0 ? QStringLiteral("color:#f58231;") : QString();
    if (_health->styleSheet() != style) _health->setStyleSheet(style);
}

void StatusIndicators::show_recording(const std::optional<QString>& path, std::size_t rows) {
    _recording->setVisible(path.has_value());
    if (!path) return;
    show(_recording_text, QStringLiteral("Recording %1").arg(QFileInfo(*path).fileName()) + SEP +
                              QStringLiteral("%1 rows").arg(rows));
    // The tip holds the full path, and plain_tip keeps it from being read as markup.
    _recording->setToolTip(plain_tip(*path));
}

}  // namespace gui
