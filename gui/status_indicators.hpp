// The lasting part of the status bar, on its right: what the window is
// connected to (adapter, protocol, how requests go out), how the link is
// doing (reads per second, failed reads in the last ten seconds, the adapter
// wait when the link tells it) and, with a red dot, the recording under way
// (file and rows). They are permanent widgets of the status bar, so neither
// a menu entry's tip nor Esc hides them; the messages keep the left side.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "app/link_health.hpp"
#include "app/session.hpp"

class QLabel;
class QStatusBar;
class QWidget;

namespace gui {

class StatusIndicators : public QObject {
    Q_OBJECT
public:
    explicit StatusIndicators(QStatusBar* bar);

    // "ELM327 at 38400 baud · protocol A6 · batched, answer count",
    // "Connecting…", "Not connected", …
    void show_connection(const app::Session& session);
    // Hidden while absent (no link up).
    void show_health(const std::optional<app::LinkHealth>& health);
    // The recording's file name and rows; hidden while none runs.
    void show_recording(const std::optional<QString>& path, std::size_t rows);

    QLabel* connection() const { return _connection; }
    QLabel* health() const { return _health; }
    QLabel* recording() const { return _recording_text; }
    QWidget* recording_box() const { return _recording; }

    static QString connection_text(const app::Session& session);
    static QString health_text(const app::LinkHealth& health);

private:
    QLabel* _connection;
    QLabel* _health;
    QWidget* _recording;
    QLabel* _recording_text;
};

}  // namespace gui
