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

    explicit ConnectionBar(QWidget* parent = nullptr);

    // What the controls ask for: the chosen port (an entry's device, or a
    // path typed into the list), the baud rate and Mock.
    app::ConnectRequest request() const;
    // The Connect button reads Disconnect while connected; the presets work
    // only then.
    void show_connected(bool connected);
    // While a connect is under way the Connect button reads Cancel and the
    // port, baud and Mock controls are locked; `cancelling` greys the
    // button out once it was pressed.
    void show_connecting(bool connecting, bool cancelling = false);
    // One button per preset, captioned as a title, in profile order.
    void set_presets(const std::vector<std::string>& names, bool enabled);
    void refresh_ports();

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

    QComboBox* _ports;
    QToolButton* _rescan;
    QLineEdit* _baud;
    QCheckBox* _mock;
    QPushButton* _connect;
    std::vector<QAction*> _preset_actions;
    std::vector<QPushButton*> _preset_buttons;
};

}  // namespace gui
