// The connection bar's commands: scanning ports, connecting, disconnecting.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <charconv>

#include "link.hpp"
#include "main_window.hpp"
#include "prompts.hpp"

namespace gui {

namespace {

constexpr int DEFAULT_BAUD = 38400;

// The baud field read as a decimal integer (optional sign, white space
// around it); anything else, or a number no int holds, gives the default.
int parse_baud(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first != last && *first == '+') ++first;
    int value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || ptr != last) return DEFAULT_BAUD;
    return value;
}

// Keeps the wait cursor up for as long as it lives.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

void MainWindow::_refresh_ports() {
    port_combo->clear();
    std::vector<obdcore::PortInfo> ports;
    try {
        ports = obdcore::find_ports();
    } catch (...) {
        ports.clear();
    }
    for (const auto& p : ports)
        port_combo->addItem(
            QString("%1  (%2)").arg(QString::fromStdString(p.device), QString::fromStdString(p.description)),
            QString::fromStdString(p.device));
    if (ports.empty()) port_combo->addItem("(no ports found)");
}

std::optional<std::string> MainWindow::_chosen_port() const {
    const QString text = port_combo->currentText();
    const int idx = port_combo->findText(text);
    if (idx >= 0) {
        const QVariant data = port_combo->itemData(idx);
        if (!data.isValid()) return std::nullopt;
        return data.toString().toStdString();
    }
    const QString typed = text.trimmed();
    if (typed.isEmpty()) return std::nullopt;
    return typed.toStdString();
}

void MainWindow::_enable_presets(bool on) {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->property("preset").toBool()) b->setEnabled(on);
}

void MainWindow::_toggle_connect() {
    if (ctl->connected) {
        _disconnect();
        return;
    }
    const std::optional<std::string> port = _chosen_port();
    const int baud = parse_baud(baud_edit->text());
    const bool mock = mock_chk->isChecked();

    bool answered = false;
    {
        // Opening a real adapter and negotiating its protocol can take many
        // seconds; say so while the window cannot respond.
        const QString previous = status->currentMessage();
        WaitCursor wait;
        status->showMessage("Connecting…");
        status->repaint();
        try {
            answered = ctl->connect(port, baud, mock);
        } catch (const std::exception& e) {
            status->showMessage(previous);
            prompts().critical(this, "Connect failed", QString::fromStdString(e.what()));
            return;
        }
    }
    ctl->start();
    _shown_polling_error.reset();
    timer->start();
    connect_btn->setText("Disconnect");
    connect_btn->setAccessibleName("Disconnect");
    _enable_presets(true);

    const QString kind = mock ? "MOCK" : "ELM327";
    const QString protocol = ctl->link ? QString::fromStdString(ctl->link->protocol()) : QString("?");
    const QString ack = answered ? "(ECU answered)" : "(no 0100 ack — key to RUN?)";
    status->showMessage(QString("Connected (%1)  protocol %2  %3").arg(kind, protocol, ack));

    const auto names = ctl->reg->preset_names();
    if (!names.empty()) _apply_preset(names.front());
    // Signals ticked while disconnected (by hand or by a replay) have curves
    // but no subscription; while connected every plotted signal is polled.
    for (const auto& [key, colour] : curves) ctl->subscribe(key);
}

void MainWindow::_disconnect() {
    timer->stop();
    for (const std::string& key : curves.keys()) _remove_curve(key);
    ctl->stop();
    rec_act->setText("Start Recording…");

    const bool blocked = tree->blockSignals(true);
    for (auto& [key, item] : _items) {
        item->setCheckState(0, Qt::Unchecked);
        item->setText(1, "--");
    }
    tree->blockSignals(blocked);

    connect_btn->setText("Connect");
    connect_btn->setAccessibleName("Connect");
    _enable_presets(false);
    status->showMessage("Disconnected.");
}

}  // namespace gui
