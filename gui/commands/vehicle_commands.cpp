#include "commands/vehicle_commands.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <exception>
#include <memory>

#include "app/vehicle_text.hpp"
#include "commands/monitor_tests_dialog.hpp"
#include "prompts.hpp"
#include "shown_text.hpp"

namespace gui {

VehicleCommands::VehicleCommands(app::Session& session, app::Diagnostics& diagnostics, QWidget* window)
    : QObject(window), _session(session), _diagnostics(diagnostics), _window(window),
      _work(new WorkProgress(window, QStringLiteral("Vehicle information"), this)),
      _tests(new WorkProgress(window, QStringLiteral("Monitor tests"), this)) {}

QDialog* VehicleCommands::info_dialog(const obdcore::VehicleInfo& info) const {
    auto* dlg = new QDialog(_window);
    dlg->setWindowTitle(QStringLiteral("Vehicle Information"));
    dlg->resize(560, 280);
    auto* layout = new QVBoxLayout(dlg);
    auto* form = new QFormLayout;
    for (const auto& [label, text] : app::vehicle_info_rows(info)) {
        auto* value = new QLabel(shown(text), dlg);
        value->setObjectName(QString::fromStdString(label));
        // What the vehicle sent is text, never markup.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        if (text == app::NOT_REPORTED) value->setStyleSheet(QStringLiteral("color:#888;"));
        form->addRow(QString::fromStdString(label) + ":", value);
    }
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dlg);
    connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    layout->addWidget(buttons);
    return dlg;
}

void VehicleCommands::show_info() {
    if (!_session.is_connected()) {
        prompts().information(_window, QStringLiteral("Not connected"),
                              QStringLiteral("Connect (or tick Mock) before reading the vehicle information."));
        return;
    }
    if (_work->busy()) return;
    _work->start<obdcore::VehicleInfo>(
        QStringLiteral("Reading the vehicle information\u2026"),
        [this](app::Done<obdcore::VehicleInfo> done) { return _diagnostics.read_vehicle_info_async(std::move(done)); },
        [this](const app::Outcome<obdcore::VehicleInfo>& o) { on_read(o); });
}

void VehicleCommands::on_read(const app::Outcome<obdcore::VehicleInfo>& outcome) {
    if (outcome.cancelled()) {
        emit status(QStringLiteral("Vehicle information cancelled."));
        return;
    }
    obdcore::VehicleInfo info;
    try {
        info = outcome.get();
    } catch (const std::exception& e) {
        prompts().critical(_window, QStringLiteral("Read failed"), QString::fromStdString(e.what()));
        return;
    }
    emit info_read(info);
    std::unique_ptr<QDialog> dlg(info_dialog(info));
    prompts().exec(dlg.get());
    emit status(info.vin ? QStringLiteral("Vehicle information read: VIN %1.").arg(shown(*info.vin))
                         : QStringLiteral("Vehicle information read: no VIN reported."));
}

void VehicleCommands::show_monitor_tests() {
    if (!_session.is_connected()) {
        prompts().information(_window, QStringLiteral("Not connected"),
                              QStringLiteral("Connect (or tick Mock) before reading the monitor tests."));
        return;
    }
    if (_tests->busy()) return;
    _tests->start<obdcore::MonitorTestsRead>(
        QStringLiteral("Reading the monitor tests\u2026"),
        [this](app::Done<obdcore::MonitorTestsRead> done) { return _diagnostics.read_monitor_tests_async(std::move(done)); },
        [this](const app::Outcome<obdcore::MonitorTestsRead>& o) { on_tests(o); });
}

void VehicleCommands::on_tests(const app::Outcome<obdcore::MonitorTestsRead>& outcome) {
    if (outcome.cancelled()) {
        emit status(QStringLiteral("Monitor tests cancelled."));
        return;
    }
    obdcore::MonitorTestsRead read;
    try {
        read = outcome.get();
    } catch (const std::exception& e) {
        prompts().critical(_window, QStringLiteral("Read failed"), QString::fromStdString(e.what()));
        return;
    }
    std::unique_ptr<QDialog> dlg(monitor_tests_dialog(read, _window));
    prompts().exec(dlg.get());
    int failed = 0;
    for (const auto& m : read.modules)
        for (const auto& t : m.tests) failed += t.passed ? 0 : 1;
    emit status(failed ? QStringLiteral("Monitor tests read: %1 failed.").arg(failed)
                       : QStringLiteral("Monitor tests read: none failed."));
}

}  // namespace gui
