#include "main_window.hpp"

#include <signal.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QIcon>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <cstring>
#include <iostream>

#include "app/link_health.hpp"
#include "commands/capture_commands.hpp"
#include "commands/codes_commands.hpp"
#include "commands/graph_commands.hpp"
#include "commands/profile_commands.hpp"
#include "commands/vehicle_commands.hpp"
#include "korvane_version.hpp"
#include "panels/connection_bar.hpp"
#include "panels/live_views.hpp"
#include "panels/signal_browser.hpp"
#include "profile/files.hpp"
#include "prompts.hpp"
#include "settings.hpp"
#include "shown_text.hpp"
#include "startup.hpp"
#include "status_indicators.hpp"

namespace gui {

namespace {

// Where the program's source lives; shown in the About box.
constexpr const char* SOURCE_URL = "https://github.com/korvane/korvane";

// How often the seconds of a connect under way are counted on the status bar.
constexpr int CONNECT_TICK_MS = 250;

// How often the refresh works out the link's health anew.
constexpr qint64 HEALTH_EVERY_MS = 500;

// Presets beyond the ninth get no shortcut.
constexpr int PRESET_SHORTCUTS = 9;

}  // namespace

MainWindow::MainWindow() : MainWindow(std::make_unique<app::Session>()) {}

MainWindow::MainWindow(std::unique_ptr<app::Session> session)
    : _session(std::move(session)), _diagnostics(std::make_unique<app::Diagnostics>(*_session)) {
    _session->set_message_sink(_messages);
    build();
}

MainWindow::~MainWindow() {
    // A window destroyed without being closed (tests) still stops polling
    // and any connect before the session and its threads go; nothing they
    // report reaches this window any more.
    _bridge.close();
    if (_views) _views->stop_refresh();
    try {
        _session->stop();
    } catch (...) {
    }
}

void MainWindow::build() {
    _profile_menu = new QMenu("&Profile", this);
    _bar = new ConnectionBar(this);
    addToolBar(Qt::TopToolBarArea, _bar);
    _browser = new SignalBrowser(this);
    addDockWidget(Qt::LeftDockWidgetArea, _browser);
    _views = new LiveViews(*_session, this);
    setCentralWidget(_views);
    _codes = new CodesCommands(*_session, *_diagnostics, this);
    _codes->set_display_units(&_views->units());
    _vehicle = new VehicleCommands(*_session, *_diagnostics, this);
    _captures = new CaptureCommands(*_session, this);
    _graphs = new GraphCommands(this);
    _profiles = new ProfileCommands(*_session, this, _profile_menu);
    build_menus();
    wire_panels();
    _connect_ticker = new QTimer(this);
    _connect_ticker->setInterval(CONNECT_TICK_MS);
    connect(_connect_ticker, &QTimer::timeout, this, [this] { show_connect_progress(); });
    _session->set_polling_failed_listener(
        _bridge.wrap<const std::string&>([this](const std::string& message) { on_polling_failed(message); }));
    _indicators = new StatusIndicators(statusBar());
    show_status("Not connected.  Pick a port (or Mock) and Connect.");
    show_profile();
    show_connection_state();
}

void MainWindow::set_settings(std::unique_ptr<WindowSettings> settings) {
    _settings = std::move(settings);
    if (!_settings) return;
    _settings->restore(*this);
    // A dock restored hidden before the window shows reports no change.
    _actions.show_pids->setChecked(!_browser->isHidden());
}

QAction* MainWindow::add_action(QMenu* menu, const QString& text, std::function<void()> slot, const QString& tip,
                                bool checkable, const std::optional<QKeySequence>& shortcut) {
    auto* a = new QAction(text, this);
    connect(a, &QAction::triggered, this, [slot = std::move(slot)](bool) { slot(); });
    if (!tip.isEmpty()) a->setStatusTip(tip);
    a->setCheckable(checkable);
    if (shortcut) a->setShortcut(*shortcut);
    menu->addAction(a);
    return a;
}

void MainWindow::build_menus() {
    QMenuBar* mb = menuBar();
    Actions& a = _actions;

    QMenu* file = mb->addMenu("&File");
    add_action(
        file, "New Capture",
        [this] {
            if (_captures->new_capture()) _views->show_session_data();
        },
        "Clear the current data buffers");
    file->addSeparator();
    a.record = add_action(file, CaptureCommands::START_RECORDING, [this] { _captures->toggle_record(); },
                          "Stream samples to a CSV as they arrive");
    add_action(file, "Export Capture As… (CSV)", [this] { _captures->export_capture(); },
               "Write the current in-memory buffers to a CSV: the long form, or a wide table for spreadsheets");
    add_action(file, "Open Capture (Replay)…", [this] { _captures->open_capture(); },
               "Load a recorded CSV and plot it (disconnect first)");
    a.save_graph = add_action(
        file, "Save Graph As…",
        [this] { _graphs->save_graph(_views->graph_panel()->active(), _views->graph_panel()->picture_title()); },
        "Save the graph as shown to a PNG, SVG or PDF file");
    file->addSeparator();
    a.quit = add_action(file, "Quit", [this] { close(); }, {}, false, QKeySequence("Ctrl+Q"));

    // Everything the connection bar does, from the keyboard.
    _vehicle_menu = mb->addMenu("V&ehicle");
    a.vehicle_connect = add_action(_vehicle_menu, "Connect", [this] { toggle_connect(); },
                                   "Connect to the port (or Mock) chosen in the toolbar; disconnect while connected",
                                   false, QKeySequence("Ctrl+K"));
    a.vehicle_cancel = add_action(_vehicle_menu, "Cancel Connect", [this] {
        if (_session->state() == app::State::connecting) cancel_connect();
    }, "Give up the connect under way");
    _vehicle_menu->addSeparator();
    _presets_end = _vehicle_menu->addSeparator();
    a.vehicle_codes = add_action(_vehicle_menu, "Read Codes\u2026", [this] { _codes->read_codes(); },
                                 "Read stored / pending / permanent trouble codes");

    mb->addMenu(_profile_menu);
    _profiles->rebuild_menu();

    QMenu* diag = mb->addMenu("&Diagnostics");
    a.read_codes = add_action(diag, "Read Codes", [this] { _codes->read_codes(); },
                              "Read stored / pending / permanent trouble codes");
    a.clear_codes = add_action(diag, "Clear Codes…", [this] { _codes->clear_codes(); },
                               "Erase stored codes + freeze frame (mode 04)");
    diag->addSeparator();
    a.vehicle_info = add_action(diag, "Vehicle Information…", [this] { _vehicle->show_info(); },
                                "VIN, calibration IDs, ECU name, protocol, adapter and supported PIDs");
    add_action(diag, "Monitor Tests\u2026", [this] { _vehicle->show_monitor_tests(); },
               "On-board monitor test results (mode 06), failed tests first");

    QMenu* view = mb->addMenu("&View");
    a.view_graph = add_action(view, "Graph View", [this] { set_view(LiveViews::graph_page); }, {}, true);
    a.view_graph->setChecked(true);
    a.view_table = add_action(view, "Table View", [this] { set_view(LiveViews::table_page); }, {}, true);
    a.view_gauges = add_action(view, "Gauge View", [this] { set_view(LiveViews::gauge_page); }, {}, true);
    view->addSeparator();
    a.show_pids = add_action(view, "Show PID Panel", [this] { _browser->setVisible(_actions.show_pids->isChecked()); },
                             {}, true);
    a.show_pids->setChecked(true);
    a.normalize = add_action(view, "Normalize Graph (% of range)",
                             [this] { _views->set_normalized(_actions.normalize->isChecked()); }, {}, true);
    // Also on the toolbar; only while connected (polling goes on underneath).
    // Its key is one no control of the window uses, so that Space stays
    // with the focused row or button.
    a.pause = add_action(view, "Pause", [this] { _views->set_paused(_actions.pause->isChecked()); },
                         "Freeze the live graph to zoom and pan it; polling and recording go on", true,
                         QKeySequence(Qt::CTRL | Qt::Key_Space));
    a.pause->setEnabled(false);
    _bar->addSeparator();
    _bar->addAction(a.pause);
    build_time_window_menu(view);
    view->addSeparator();
    a.light_theme = add_action(view, "Light Theme",
                               [this] { set_theme(_actions.light_theme->isChecked() ? "light" : "dark"); }, {}, true);

    QMenu* units = mb->addMenu("&Units");
    _temperature_group = new QActionGroup(this);
    _temperature_group->setExclusive(true);
    a.celsius = add_action(units, "Temperature: °C", [this] { set_fahrenheit(false); }, {}, true);
    a.celsius->setChecked(true);
    a.fahrenheit = add_action(units, "Temperature: °F", [this] { set_fahrenheit(true); }, {}, true);
    _temperature_group->addAction(a.celsius);
    _temperature_group->addAction(a.fahrenheit);

    QMenu* help = mb->addMenu("&Help");
    add_action(help, "About Korvane", [this] { about(); });
    add_action(help, "PID Confidence Legend", [this] { legend(); });
    add_action(help, "Active Profile Info", [this] { _profiles->info(); });
}

// View > Time Window: the width of the live graph, one of the offered ones.
void MainWindow::build_time_window_menu(QMenu* view) {
    QMenu* menu = view->addMenu("Time Window");
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (double seconds : LiveViews::TIME_WINDOWS) {
        const QString text = seconds < 120 ? QStringLiteral("%1 s").arg(seconds) : QStringLiteral("%1 min").arg(seconds / 60);
        QAction* a = add_action(menu, text, [this, seconds] { _views->set_time_window(seconds); }, {}, true);
        a->setData(seconds);
        a->setChecked(seconds == _views->time_window());
        group->addAction(a);
        _actions.time_windows.push_back(a);
    }
    // Whoever changes the width (the menu, remembered settings), the menu shows it.
    connect(_views, &LiveViews::time_window_changed, this, [this](double seconds) {
        for (QAction* a : _actions.time_windows) a->setChecked(a->data().toDouble() == seconds);
    });
}

void MainWindow::wire_panels() {
    connect(_bar, &ConnectionBar::connect_pressed, this, [this] { toggle_connect(); });
    connect(_bar, &ConnectionBar::preset_chosen, this, [this](const std::string& name) { apply_preset(name); });
    connect(_browser, &SignalBrowser::tick_changed, this,
            [this](const std::string& key, bool ticked) { on_tick_changed(key, ticked); });
    connect(_browser, &QDockWidget::visibilityChanged, _actions.show_pids, &QAction::setChecked);
    connect(_views, &LiveViews::refreshed, this, [this] { on_refreshed(); });
    connect(_views, &LiveViews::refreshed, _captures, &CaptureCommands::check_recording);
    connect(_views, &LiveViews::normalized_changed, _actions.normalize, &QAction::setChecked);
    connect(_views, &LiveViews::paused_changed, _actions.pause, &QAction::setChecked);
    connect(_views, &LiveViews::live_changed, _actions.pause, &QAction::setEnabled);
    auto show = [this](const QString& text) { show_status(text); };
    connect(_codes, &CodesCommands::status, this, show);
    connect(_vehicle, &VehicleCommands::status, this, show);
    // The codes report names the VIN once the vehicle information was read.
    connect(_vehicle, &VehicleCommands::info_read, _codes,
            [this](const obdcore::VehicleInfo& info) { _codes->set_vin(info.vin); });
    connect(_captures, &CaptureCommands::status, this, show);
    connect(_graphs, &GraphCommands::status, this, show);
    connect(_profiles, &ProfileCommands::status, this, show);
    connect(_captures, &CaptureCommands::recording_changed, this, [this](bool on) {
        _actions.record->setText(on ? CaptureCommands::STOP_RECORDING : CaptureCommands::START_RECORDING);
        show_connection_state();
    });
    connect(_captures, &CaptureCommands::replayed, this,
            [this](const std::vector<std::string>& keys) { on_replayed(keys); });
    connect(_profiles, &ProfileCommands::profile_changed, this, [this] { on_profile_changed(); });
}

// ---- connection ---------------------------------------------------------------

void MainWindow::toggle_connect() {
    switch (_session->state()) {
        case app::State::connecting:
            cancel_connect();
            return;
        case app::State::connected:
        case app::State::polling:
            disconnect_session();
            return;
        case app::State::polling_failed:
            disconnect_session();  // what is left of the ended session goes first
            break;
        case app::State::disconnected:
            break;
    }
    begin_connect();
}

void MainWindow::begin_connect() {
    const app::ConnectRequest request = _bar->request();
    _status_before_connect = status_text();
    _connect_step = request.mock   ? QStringLiteral("starting the simulated truck")
                    : request.port ? QStringLiteral("opening %1").arg(QString::fromStdString(*request.port))
                                   : QStringLiteral("opening the port");
    _connect_clock.start();
    _bar->show_connecting(true);
    show_connect_progress();
    _connect_ticker->start();
    // Both run on the connect worker; the bridge brings them here.
    _session->begin_connect(request, _bridge.wrap<const std::string&>([this](const std::string& step) {
        _connect_step = QString::fromStdString(step);
        show_connect_progress();
    }),
                            _bridge.wrap<>([this] { on_connect_done(); }));
    show_connection_state();
}

void MainWindow::cancel_connect() {
    _session->cancel();  // the worker notices within a fraction of a second
    _connect_step = QStringLiteral("cancelling");
    _bar->show_connecting(true, true);
    _actions.vehicle_cancel->setEnabled(false);
    show_connect_progress();
}

void MainWindow::show_connect_progress() {
    if (_session->state() != app::State::connecting) return;
    show_status(QStringLiteral("Connecting\u2026 %1 (%2 s)").arg(_connect_step).arg(_connect_clock.elapsed() / 1000));
}

void MainWindow::on_connect_done() {
    // A stale report (the attempt was given up when the window closed) finds
    // no connect under way, or one not yet finished.
    if (_session->state() != app::State::connecting || !_session->connect_finished()) return;
    _connect_ticker->stop();
    _bar->show_connecting(false);
    try {
        _session->finish_connect();
    } catch (const obdcore::Cancelled&) {
        show_connection_state();
        show_status(QStringLiteral("Connect cancelled."));
        return;
    } catch (const std::exception& e) {
        show_connection_state();
        show_status(_status_before_connect);
        prompts().critical(this, "Connect failed", QString::fromStdString(e.what()));
        return;
    }
    _session->start();
    show_connected();
}

void MainWindow::on_polling_failed(const std::string& message) {
    // The polling thread has ended: say why at once, and offer Connect. A
    // report that crossed a disconnect finds nothing to do.
    if (_session->state() != app::State::polling_failed) return;
    _shown_polling_error = message;
    show_status(QStringLiteral("Polling stopped: %1").arg(QString::fromStdString(message)));
    _bar->show_connected(false);
    show_connection_state();
}

void MainWindow::show_connected() {
    _shown_polling_error.reset();
    _codes->set_vin(std::nullopt);  // a VIN read before belongs to the last connection
    _messages->take();  // what the connect found is in the status line
    show_supported();
    _views->start_refresh();
    _bar->show_connected(true);
    show_connection_state();
    show_status(shown(_session->status_text()));
    const auto names = _session->registry().preset_names();
    if (!names.empty()) apply_preset(names.front());
    // Signals ticked while disconnected (by hand or by a replay) have curves
    // but no subscription; while connected every plotted signal is polled.
    for (const auto& [key, colour] : _views->curves()) _session->subscribe(key);
}

void MainWindow::disconnect_session() {
    _views->stop_refresh();
    _views->remove_all_curves();
    _session->stop(false);  // the adapter's port is released in the background
    _captures->recording_ended();
    _actions.record->setText(CaptureCommands::START_RECORDING);
    _browser->mark_unsupported({});
    _browser->untick_all();
    _browser->clear_values();
    _bar->show_connected(false);
    show_connection_state();
    show_status("Disconnected.");
}

// Greys out the mode 01 signals the vehicle said it lacks; one that was
// plotted (ticked before connecting) loses its curve.
void MainWindow::show_supported() {
    std::vector<std::string> lacking;
    for (const obdcore::Pid* p : _session->registry().all())
        if (!_session->supports(*p)) lacking.push_back(p->key);
    _browser->mark_unsupported(lacking);
    for (const std::string& key : lacking) on_tick_changed(key, false);
}

void MainWindow::apply_preset(const std::string& name) {
    if (!_session->is_connected()) return;
    const auto* keys = _session->registry().presets.find(name);
    _browser->set_ticked(keys ? *keys : std::vector<std::string>{});
    for (const std::string& key : _browser->keys()) on_tick_changed(key, _browser->is_ticked(key));
}

void MainWindow::on_tick_changed(const std::string& key, bool ticked) {
    const bool plotted = _views->curves().contains(key);
    if (ticked && !plotted) {
        if (_session->is_connected()) _session->subscribe(key);
        _views->add_curve(key);
    } else if (!ticked && plotted) {
        _session->unsubscribe(key);
        _views->remove_curve(key);
    }
}

void MainWindow::on_refreshed() {
    // A change in how the link sends requests; the polling thread's end is
    // shown from polling_error() below.
    for (const auto& m : _messages->take())
        if (m.level == obdcore::MessageLevel::warning) show_status(QString::fromStdString(m.text));
    if (auto err = _session->polling_error(); err && err != _shown_polling_error) on_polling_failed(*err);
    _browser->show_values(_session->registry(), _views->live_values_now(), _views->units());
    show_connection_state(false);
}

void MainWindow::show_connection_state(bool refresh_all) {
    const app::State state = _session->state();
    const bool connecting = state == app::State::connecting;
    const bool connected = _session->is_connected();
    _actions.vehicle_connect->setText(connected && state != app::State::polling_failed ? "Disconnect" : "Connect");
    _actions.vehicle_connect->setEnabled(!connecting);
    // Once pressed, Cancel stays greyed out as the button does.
    _actions.vehicle_cancel->setEnabled(connecting && _bar->connect_button()->isEnabled());
    for (QAction* a : _preset_actions) a->setEnabled(connected);
    _indicators->show_connection(*_session);
    if (!connected || !_health_clock.isValid() || _health_clock.elapsed() >= HEALTH_EVERY_MS || refresh_all) {
        _indicators->show_health(app::link_health(*_session));
        _health_clock.start();
    }
    if (const auto rec = _captures->recording())
        _indicators->show_recording(rec->path, rec->rows);
    else
        _indicators->show_recording(std::nullopt, 0);
}

void MainWindow::on_replayed(const std::vector<std::string>& keys) {
    _views->remove_all_curves();
    // Tick exactly the replayed signals the profile knows, so that every
    // tick mark has a curve and every curve a tick mark.
    std::vector<std::string> known;
    for (const std::string& key : keys)
        if (_session->registry().get(key)) known.push_back(key);
    _browser->set_ticked(known);
    for (const std::string& key : known) _views->add_curve(key);
    _views->show_session_data();
}

void MainWindow::on_profile_changed() {
    _views->reset_for_profile();
    show_profile();
}

// Everything shown from the active profile: browser rows, preset buttons,
// title.
void MainWindow::show_profile() {
    _browser->populate(_session->registry());
    _bar->set_presets(_session->registry().preset_names(), _session->is_connected());
    rebuild_preset_actions();
    refresh_title();
}

void MainWindow::rebuild_preset_actions() {
    for (QAction* a : _preset_actions) {
        _vehicle_menu->removeAction(a);
        a->deleteLater();
    }
    _preset_actions.clear();
    const auto names = _session->registry().preset_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto* a = new QAction(QStringLiteral("Preset: %1").arg(preset_caption(names[i])), this);
        a->setStatusTip(QStringLiteral("Tick the preset's signals, and only those"));
        if (i < PRESET_SHORTCUTS) a->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)));
        a->setEnabled(_session->is_connected());
        connect(a, &QAction::triggered, this, [this, name = names[i]] { apply_preset(name); });
        _vehicle_menu->insertAction(_presets_end, a);
        _preset_actions.push_back(a);
    }
}

// ---- window ---------------------------------------------------------------------

void MainWindow::set_view(int index) {
    _views->setCurrentIndex(index);
    _actions.view_graph->setChecked(index == LiveViews::graph_page);
    _actions.view_table->setChecked(index == LiveViews::table_page);
    _actions.view_gauges->setChecked(index == LiveViews::gauge_page);
}

void MainWindow::set_fahrenheit(bool on) {
    (on ? _actions.fahrenheit : _actions.celsius)->setChecked(true);
    _views->set_fahrenheit(on);
}

void MainWindow::set_theme(const QString& theme) {
    _theme = theme;
    _actions.light_theme->setChecked(theme == "light");
    _views->set_theme(theme);
}

QString MainWindow::status_text() const { return statusBar()->currentMessage(); }

void MainWindow::show_status(const QString& text) {
    _status = text;
    statusBar()->showMessage(text);
}

bool MainWindow::event(QEvent* ev) {
    if (ev->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(ev)->tip();
        statusBar()->showMessage(tip.isEmpty() ? _status : tip);
        return true;
    }
    return QMainWindow::event(ev);
}

void MainWindow::refresh_title() {
    setWindowTitle(QString("Korvane  —  %1").arg(shown(_session->profile().name())));
}

void MainWindow::about() {
    prompts().about(this, "About Korvane",
                    QString("Korvane %1 — vehicle-agnostic OBD-II scanner\n"
                            "Built %2 with Qt %3; running on Qt %4.\n"
                            "\n"
                            "Open source. Vehicle data lives in JSON profiles you can add/share.\n"
                            "%5")
                        .arg(QStringLiteral(KORVANE_VERSION), QStringLiteral(KORVANE_BUILD_DATE),
                             QStringLiteral(QT_VERSION_STR), QString::fromLatin1(qVersion()), SOURCE_URL));
}

void MainWindow::legend() {
    prompts().information(this, "PID confidence",
                          "verified  — multi-source or read on a real vehicle\n"
                          "[DOC]      — documented in sources, not yet read on this vehicle\n"
                          "[?]        — single-source / disputed scaling; sanity-check first");
}

void MainWindow::closeEvent(QCloseEvent* ev) {
    // Whatever is under way ends now: a connect is cancelled, a code or
    // vehicle information read given up, polling stopped, the recording completed, the port closed.
    try {
        if (_settings) _settings->save(*this);
    } catch (...) {
        // Settings that cannot be written are no reason to keep the window.
    }
    try {
        _connect_ticker->stop();
        const bool reading = _codes->busy() || _vehicle->busy();
        _codes->abandon();
        _vehicle->abandon();
        // A read given up in the middle of an exchange leaves the adapter
        // busy with its answer: the window goes at once, and the adapter's
        // timing is left to the reset of the next connect.
        if (reading) _session->cancel();
        _views->stop_refresh();
        _session->stop();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
    } catch (...) {
    }
    QMainWindow::closeEvent(ev);
    ev->accept();
}

int run(int argc, char** argv) {
    // Answered before any window system is asked for, so it works without a screen.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "korvane " KORVANE_VERSION " (built " KORVANE_BUILD_DATE ", Qt " << qVersion() << ")\n";
            return 0;
        }
    // Past a file-size limit a recording's write fails with EFBIG and shows
    // "Recording failed", instead of the signal killing the window.
    ::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // The gauge of the applications menu, also on every window and dialog;
    // the desktop file name lets Wayland shells match the window to it.
    app.setWindowIcon(QIcon(":/korvane.svg"));
    app.setDesktopFileName("korvane");
    std::unique_ptr<MainWindow> w =
        start_window(obdcore::load_default, std::make_unique<WindowSettings>(WindowSettings::user_store()));
    return app.exec();
}

}  // namespace gui
