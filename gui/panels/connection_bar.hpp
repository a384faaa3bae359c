// The connection toolbar: port (with a rescan button), baud rate, Mock and
// the Connect button, then one button per preset of the active profile. It
// only shows and forwards: what a press means is the window's business.
#pragma once

#include <QToolBar>
#include <optional>
#include <string>
#include <vector>

#include "app/session.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace gui {

// A preset's caption: its name capitalised as a title (first character
// upper case, the rest lower case), escaped, with '&' shown as itself.
QString preset_caption(const std::string& name);

class ConnectionBar : public QToolBar {
    Q_OBJECT
public:
    // The baud field's text that lets the link find the rate.
    static constexpr const char* AUTO_TEXT = "Auto";
    // The entry for the usual Wi-Fi adapter, listed after the serial ports.
    static QString wifi_entry_text();

    explicit ConnectionBar(QWidget* parent = nullptr);

    // What the controls ask for: the chosen port (an entry's device, or a
    // path or network address typed into the list), the baud rate (none
    // for a network address) and Mock.
    app::ConnectRequest request() const;
    // The Connect button reads Disconnect while connected; the presets work
    // only then.
    void show_connected(bool connected);
    // While a connect is under way the Connect button reads Cancel and the
    // port, baud and Mock controls are locked; `cancelling` greys the
    // button out once it was pressed. A typed address is kept as the
    // connect begins.
    void show_connecting(bool connecting, bool cancelling = false);
    // One button per preset, captioned as a title, in profile order.
    void set_presets(const std::vector<std::string>& names, bool enabled);
    // The serial ports, the Wi-Fi adapter's entry, then the network
    // addresses typed in earlier.
    void refresh_ports();
    // Keeps a typed network address as an entry of the list, so that it
    // can be picked again; done as a connect begins.
    void remember_typed_port();
    // Whether the port text names a network adapter, where the baud field
    // does not apply.
    bool network_port_chosen() const;

    QComboBox* port_list() const { return _ports; }
    QToolButton* rescan_button() const { return _rescan; }
    QLineEdit* baud_field() const { return _baud; }
    QCheckBox* mock_box() const { return _mock; }
    QPushButton* connect_button() const { return _connect; }
    const std::vector<QPushButton*>& preset_buttons() const { return _preset_buttons; }

    // The baud field read as a positive decimal integer (optional plus sign,
    // white space around it); "Auto", and anything else, gives AUTO_BAUD.
    static int parse_baud(const QString& text);

signals:
    void connect_pressed();
    void preset_chosen(const std::string& name);

private:
    std::optional<std::string> chosen_port() const;
    // The baud field is off, and says why, while the port is an address.
    void update_baud_field();
    void add_address_entry(const QString& address);

    std::vector<QString> _typed_addresses;  // oldest first

    QComboBox* _ports;
    QToolButton* _rescan;
    QLineEdit* _baud;
    QCheckBox* _mock;
    QPushButton* _connect;
    std::vector<QAction*> _preset_actions;
    std::vector<QPushButton*> _preset_buttons;
};

}  // namespace gui
