// The program's one top-level window. It assembles the panels around one
// vehicle session (the connection bar, the signal browser, the live views
// and the command groups) and keeps what belongs to the whole window: the
// menus, the page stack, the status bar with its lasting indicators, the
// title, the theme and the remembered settings. The panels only show and
// forward; the window connects what they report to the session and to each
// other.
#pragma once

#include <QElapsedTimer>
#include <QKeySequence>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/diagnostics.hpp"
#include "app/session.hpp"
#include "base/messages.hpp"
#include "thread_bridge.hpp"

class QAction;
class QActionGroup;
class QCloseEvent;
class QEvent;
class QMenu;
class QStatusBar;
class QTimer;

namespace gui {

class CaptureCommands;
class CodesCommands;
class ConnectionBar;
class GraphCommands;
class LiveViews;
class ProfileCommands;
class SignalBrowser;
class StatusIndicators;
class VehicleCommands;
class WindowSettings;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Over the default profile; throws its load error.
    MainWindow();
    // Over a given session (tests hand in one over a fixture profile).
    explicit MainWindow(std::unique_ptr<app::Session> session);
    ~MainWindow() override;

    app::Session& session() { return *_session; }
    const app::Session& session() const { return *_session; }
    ConnectionBar* connection_bar() const { return _bar; }
    SignalBrowser* browser() const { return _browser; }
    LiveViews* views() const { return _views; }
    CodesCommands* codes() const { return _codes; }
    CaptureCommands* captures() const { return _captures; }
    GraphCommands* graphs() const { return _graphs; }
    ProfileCommands* profiles() const { return _profiles; }
    VehicleCommands* vehicle() const { return _vehicle; }
    StatusIndicators* indicators() const { return _indicators; }

    // Remembers the window's settings in `settings` from now on (saved when
    // the window closes), after putting the remembered ones in place.
    void set_settings(std::unique_ptr<WindowSettings> settings);
    WindowSettings* settings() const { return _settings.get(); }

    // ---- connection -----------------------------------------------------
    // The Connect button: starts a connect with what the bar asks for (in
    // the background: the window stays usable and shows its progress),
    // cancels the connect under way, or disconnects while connected. After
    // polling stopped on an error it connects anew.
    void toggle_connect();
    // The window's side of a connection the session has made: refresh
    // running, presets on, signals the vehicle lacks greyed out, the first
    // preset applied, every plotted signal polled.
    void show_connected();
    void disconnect_session();
    // Ticks exactly the preset's signals (while connected).
    void apply_preset(const std::string& name);
    // The status bar's lasting indicators and the Vehicle menu as the
    // session stands now. The refresh runs it with `refresh_all` false: the
    // link's health is then worked out anew only every half second.
    void show_connection_state(bool refresh_all = true);

    // ---- window ----------------------------------------------------------
    // 0 graph, 1 table, 2 gauges.
    void set_view(int index);
    void set_fahrenheit(bool on);
    void set_theme(const QString& theme);
    const QString& theme() const { return _theme; }
    QString status_text() const;
    // The version, the build date and the Qt versions, with the source's address.
    void about();
    void legend();

    // The menus' entries that tests and the panels follow.
    struct Actions {
        QAction* vehicle_connect = nullptr;  // Vehicle → Connect / Disconnect
        QAction* vehicle_cancel = nullptr;   // Vehicle → Cancel Connect
        QAction* vehicle_codes = nullptr;    // Vehicle → Read Codes…
        QAction* record = nullptr;
        QAction* save_graph = nullptr;
        QAction* pause = nullptr;
        QAction* vehicle_info = nullptr;
        QAction* read_codes = nullptr;
        QAction* clear_codes = nullptr;
        QAction* view_graph = nullptr;
        QAction* view_table = nullptr;
        QAction* view_gauges = nullptr;
        QAction* show_pids = nullptr;
        QAction* normalize = nullptr;
        QAction* light_theme = nullptr;
        QAction* celsius = nullptr;
        QAction* fahrenheit = nullptr;
        // View > Time Window, shortest first; each holds its seconds as data.
        std::vector<QAction*> time_windows;
        QAction* quit = nullptr;
    };
    const Actions& actions() const { return _actions; }
    QMenu* profile_menu() const { return _profile_menu; }
    QMenu* vehicle_menu() const { return _vehicle_menu; }
    // Vehicle → the presets, in profile order (Ctrl+1 … Ctrl+9 for the first nine).
    const std::vector<QAction*>& preset_actions() const { return _preset_actions; }

protected:
    void closeEvent(QCloseEvent* ev) override;
    // A menu entry's tip shows on the status bar while it is hovered; once
    // the pointer leaves (or Esc closes the menu) the window's own message
    // comes back rather than an empty line.
    bool event(QEvent* ev) override;

private:
    void build();
    void build_menus();
    void build_time_window_menu(QMenu* view);
    void wire_panels();
    QAction* add_action(QMenu* menu, const QString& text, std::function<void()> slot, const QString& tip = {},
                        bool checkable = false, const std::optional<QKeySequence>& shortcut = std::nullopt);
    void begin_connect();
    void cancel_connect();
    // The connect worker has ended: take over its link or report why not.
    void on_connect_done();
    void show_connect_progress();
    void on_polling_failed(const std::string& message);
    void on_tick_changed(const std::string& key, bool ticked);
    void show_supported();
    void on_refreshed();
    void on_replayed(const std::vector<std::string>& keys);
    void on_profile_changed();
    void show_profile();
    void rebuild_preset_actions();
    void refresh_title();
    void show_status(const QString& text);

    std::unique_ptr<app::Session> _session;
    // The background reads of the Diagnostics menu, over the session.
    std::unique_ptr<app::Diagnostics> _diagnostics;
    ConnectionBar* _bar = nullptr;
    SignalBrowser* _browser = nullptr;
    LiveViews* _views = nullptr;
    CodesCommands* _codes = nullptr;
    CaptureCommands* _captures = nullptr;
    GraphCommands* _graphs = nullptr;
    ProfileCommands* _profiles = nullptr;
    VehicleCommands* _vehicle = nullptr;
    QMenu* _profile_menu = nullptr;
    QMenu* _vehicle_menu = nullptr;
    QAction* _presets_end = nullptr;  // the separator after the presets
    std::vector<QAction*> _preset_actions;
    StatusIndicators* _indicators = nullptr;
    std::unique_ptr<WindowSettings> _settings;
    // The window's own status message, which menu tips only cover for a while.
    QString _status;
    QActionGroup* _temperature_group = nullptr;
    Actions _actions;
    QString _theme = "dark";
    // The polling error already shown in the status bar.
    std::optional<std::string> _shown_polling_error;
    // The core's messages, gathered on any thread and shown on refresh.
    std::shared_ptr<obdcore::CollectMessages> _messages = std::make_shared<obdcore::CollectMessages>();
    // A connect under way: what it is doing, since when, the status it
    // replaced, and the timer that counts the seconds on the status bar.
    QString _connect_step;
    QElapsedTimer _connect_clock;
    // When the link's health was last worked out: the refresh runs ten
    // times a second, the health indicator need not.
    QElapsedTimer _health_clock;
    QString _status_before_connect;
    QTimer* _connect_ticker = nullptr;
    // Last member: closed first, so no worker reaches a window being torn down.
    ThreadBridge _bridge{this};
};

// Creates the application and the window, runs the event loop and returns
// its exit code; a window that cannot be built (the default profile does
// not load) prints the error on stderr and returns 1.
int run(int argc, char** argv);

}  // namespace gui
