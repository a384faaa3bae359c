// Diagnostics → Vehicle Information…: what the vehicle says about itself
// (VIN, calibration IDs and CVNs, ECU names), the protocol, the adapter and
// the supported mode 01 PIDs, in a dialog.
#pragma once

#include <QObject>
#include <QString>

#include "app/session.hpp"

class QDialog;
class QWidget;

namespace gui {

class VehicleCommands : public QObject {
    Q_OBJECT
public:
    VehicleCommands(app::Session& session, QWidget* window);

    // Reads the information and shows it; asks to connect first while
    // disconnected.
    void show_info();

    // The dialog of `info`: one row per field, its value in a label named
    // after the field ("VIN", "Protocol", ...).
    QDialog* info_dialog(const obdcore::VehicleInfo& info) const;

signals:
    void status(const QString& text);

private:
    app::Session& _session;
    QWidget* _window;
};

}  // namespace gui
