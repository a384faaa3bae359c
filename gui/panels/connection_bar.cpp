#include "panels/connection_bar.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <charconv>

#include "link/port_address.hpp"
#include "link/ports.hpp"
#include "shown_text.hpp"

namespace gui {

namespace {

// A push button that Return and Enter press too, as Space does: outside a
// dialog Qt gives those keys to no button.
class ReturnButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
            if (!e->isAutoRepeat()) animateClick();
            e->accept();
            return;
        }
        QPushButton::keyPressEvent(e);
    }
};

}  // namespace

QString preset_caption(const std::string& name) {
    const QString n = QString::fromStdString(name);
    if (n.isEmpty()) return n;
    return shown_caption((n.left(1).toUpper() + n.mid(1).toLower()).toStdString());
}

ConnectionBar::ConnectionBar(QWidget* parent) : QToolBar("Connection", parent) {
    setObjectName("Connection");
    setMovable(false);

    addWidget(new QLabel(" Port ", this));
    _ports = new QComboBox(this);
    _ports->setMinimumWidth(180);
    // Editable, so that a device the scan does not list (an emulator's
    // pseudo-terminal, a Bluetooth rfcomm node) or a Wi-Fi adapter's
    // address (HOST:PORT) can be typed in.
    _ports->setEditable(true);
    _ports->setInsertPolicy(QComboBox::NoInsert);
    _ports->setAccessibleName("Port");
    addWidget(_ports);
    refresh_ports();

    _rescan = new QToolButton(this);
    _rescan->setText("↻");
    _rescan->setToolTip("Rescan serial ports");
    _rescan->setAccessibleName("Rescan ports");
    connect(_rescan, &QToolButton::clicked, this, [this] { refresh_ports(); });
    addWidget(_rescan);

    addWidget(new QLabel("  Baud ", this));
    _baud = new QLineEdit(AUTO_TEXT, this);
    _baud->setFixedWidth(70);
    addWidget(_baud);

    _mock = new QCheckBox("Mock", this);
    _mock->setAccessibleName("Mock");
    addWidget(_mock);

    connect(_ports, &QComboBox::currentTextChanged, this, [this] { update_baud_field(); });
    update_baud_field();

    _connect = new ReturnButton("Connect", this);
    _connect->setAccessibleName("Connect");
    connect(_connect, &QPushButton::clicked, this, [this] { emit connect_pressed(); });
    addWidget(_connect);

    addSeparator();
    addSeparator();

    // Connection controls first, in their visual order, then the presets.
    QWidget::setTabOrder(_ports, _rescan);
    QWidget::setTabOrder(_rescan, _baud);
    QWidget::setTabOrder(_baud, _mock);
    QWidget::setTabOrder(_mock, _connect);
}

int ConnectionBar::parse_baud(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first != last && *first == '+') ++first;
    int value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || ptr != last || value <= 0) return obdcore::AUTO_BAUD;
    return value;
}

std::optional<std::string> ConnectionBar::chosen_port() const {
    const QString text = _ports->currentText();
    const int idx = _ports->findText(text);
    if (idx >= 0) {
        const QVariant data = _ports->itemData(idx);
        if (!data.isValid()) return std::nullopt;
        return data.toString().toStdString();
    }
    const QString typed = text.trimmed();
    if (typed.isEmpty()) return std::nullopt;
    return typed.toStdString();
}

bool ConnectionBar::network_port_chosen() const {
    const auto port = chosen_port();
    return port && obdcore::is_network_port(*port);
}

app::ConnectRequest ConnectionBar::request() const {
    const int baud = network_port_chosen() ? obdcore::AUTO_BAUD : parse_baud(_baud->text());
    return app::ConnectRequest{chosen_port(), baud, _mock->isChecked()};
}

QString ConnectionBar::wifi_entry_text() {
    return QStringLiteral("Wi-Fi adapter (%1)").arg(QLatin1String(obdcore::DEFAULT_WIFI_ADDRESS));
}

void ConnectionBar::add_address_entry(const QString& address) {
    if (_ports->findData(address) < 0) _ports->addItem(address, address);
}

void ConnectionBar::remember_typed_port() {
    if (_mock->isChecked()) return;
    const auto port = chosen_port();
    if (!port || !obdcore::is_network_port(*port)) return;
    const QString address = QString::fromStdString(*port);
    if (std::find(_typed_addresses.begin(), _typed_addresses.end(), address) != _typed_addresses.end()) return;
    if (_ports->findData(address) >= 0) return;  // an entry already (the Wi-Fi adapter's)
    _typed_addresses.push_back(address);
    add_address_entry(address);
    _ports->setCurrentIndex(_ports->findData(address));
}

void ConnectionBar::update_baud_field() {
    const bool network = network_port_chosen();
    _baud->setEnabled(network ? false : _ports->isEnabled());
    if (network) {
        _baud->setAccessibleName("Baud (not used for a Wi-Fi adapter)");
        _baud->setToolTip("A Wi-Fi adapter is reached over the network: it has no baud rate.");
    } else {
        _baud->setAccessibleName("Baud");
        _baud->setToolTip("Auto finds the adapter's rate (38400, 9600, 115200, 230400, 57600, 19200);\n"
                          "a number means exactly that rate.");
    }
}

void ConnectionBar::refresh_ports() {
    _ports->clear();
    std::vector<obdcore::PortInfo> ports;
    try {
        ports = obdcore::find_ports();
    } catch (...) {
        ports.clear();
    }
    for (const auto& p : ports)
        _ports->addItem(
            QString("%1  (%2)").arg(QString::fromStdString(p.device), QString::fromStdString(p.description)),
            QString::fromStdString(p.device));
    if (ports.empty()) _ports->addItem("(no ports found)");
    const QString wifi = QString::fromLatin1(obdcore::DEFAULT_WIFI_ADDRESS);
    _ports->addItem(wifi_entry_text(), wifi);
    for (const QString& address : _typed_addresses) add_address_entry(address);
}

void ConnectionBar::show_connected(bool connected) {
    const QString text = connected ? "Disconnect" : "Connect";
    _connect->setText(text);
    _connect->setAccessibleName(text);
    _connect->setEnabled(true);
    for (QPushButton* b : _preset_buttons) b->setEnabled(connected);
}

void ConnectionBar::show_connecting(bool connecting, bool cancelling) {
    if (connecting && !cancelling) remember_typed_port();
    const QString text = connecting ? "Cancel" : "Connect";
    _connect->setText(text);
    _connect->setAccessibleName(text);
    _connect->setEnabled(!cancelling);
    for (QWidget* w : std::initializer_list<QWidget*>{_ports, _rescan, _baud, _mock}) w->setEnabled(!connecting);
    update_baud_field();
}

void ConnectionBar::set_presets(const std::vector<std::string>& names, bool enabled) {
    for (QAction* a : _preset_actions) {
        removeAction(a);
        a->deleteLater();
    }
    _preset_actions.clear();
    _preset_buttons.clear();
    QWidget* previous = _connect;
    for (const std::string& name : names) {
        auto* b = new ReturnButton(preset_caption(name), this);
        b->setEnabled(enabled);
        // Announced as shown, without the doubled '&' of the caption.
        b->setAccessibleName(QString(b->text()).replace(QStringLiteral("&&"), QStringLiteral("&")));
        connect(b, &QPushButton::clicked, this, [this, name] { emit preset_chosen(name); });
        _preset_actions.push_back(addWidget(b));
        _preset_buttons.push_back(b);
        QWidget::setTabOrder(previous, b);
        previous = b;
    }
}

}  // namespace gui
