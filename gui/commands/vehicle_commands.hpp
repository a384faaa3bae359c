// Diagnostics → Vehicle Information… and Monitor Tests…: what the vehicle says about itself
// (VIN, calibration IDs and CVNs, ECU names), the protocol, the adapter and
// the supported mode 01 PIDs, in a dialog. The reads run as a background job
// of the diagnostics service; a small progress dialog with Cancel appears
// when they take longer than half a second.
#pragma once

#include <QObject>
#include <QString>

#include "app/diagnostics.hpp"
#include "app/session.hpp"
#include "commands/work_progress.hpp"

class QDialog;
class QProgressDialog;
class QWidget;

namespace gui {

class VehicleCommands : public QObject {
    Q_OBJECT
public:
    // Reads through `diagnostics`, over `session`; both outlive the commands.
    VehicleCommands(app::Session& session, app::Diagnostics& diagnostics, QWidget* window);

    // Starts the read and returns at once; the dialog shows when it ends.
    // Asks to connect first while disconnected.
    void show_info();
    // Diagnostics → Monitor Tests…: the same for the monitor test results.
    void show_monitor_tests();
    // True while a read is under way.
    bool busy() const { return _work->busy() || _tests->busy(); }
    // The progress dialog of the vehicle information, while it is shown.
    QProgressDialog* progress_dialog() const { return _work->dialog(); }
    // Gives up the reads under way and shows nothing of them (the window closes).
    void abandon() {
        _work->abandon();
        _tests->abandon();
    }

    // The dialog of `info`: one row per field, its value in a label named
    // after the field ("VIN", "Protocol", ...).
    QDialog* info_dialog(const obdcore::VehicleInfo& info) const;

signals:
    void status(const QString& text);
    // A read that ended with the vehicle's information, before its dialog shows.
    void info_read(const obdcore::VehicleInfo& info);

private:
    void on_read(const app::Outcome<obdcore::VehicleInfo>& outcome);
    void on_tests(const app::Outcome<obdcore::MonitorTestsRead>& outcome);

    app::Session& _session;
    app::Diagnostics& _diagnostics;
    QWidget* _window;
    WorkProgress* _work;
    WorkProgress* _tests;
};

}  // namespace gui
