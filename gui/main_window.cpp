// Building the main window: menus, connection bar, centre pages, status bar,
// title, theme and the small Help boxes.
#include "main_window.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>
#include <iostream>

#include "gauge_grid.hpp"
#include "multi_axis_plot.hpp"
#include "prompts.hpp"
#include "single_plot.hpp"

namespace gui {

namespace {

// Where the program's source lives; shown in the About box.
constexpr const char* SOURCE_URL = "https://github.com/korvane/korvane";

}  // namespace

QString group_label(const std::string& group) {
    static const std::array<std::pair<const char*, const char*>, 7> labels{{{"fuel", "Fuel / Injection"},
                                                                            {"ficm", "FICM"},
                                                                            {"air", "Air / Boost"},
                                                                            {"engine", "Engine"},
                                                                            {"driveline", "Driveline"},
                                                                            {"power", "Power"},
                                                                            {"misc", "Other"}}};
    for (const auto& [key, label] : labels)
        if (group == key) return label;
    return QString::fromStdString(group);
}

const char* conf_badge(const std::string& confidence) {
    if (confidence == "doc") return "  [DOC]";
    if (confidence == "tentative") return "  [?]";
    return "";
}

const char* theme_background(const QString& theme) { return theme == "light" ? "#fafafa" : "#111"; }

MainWindow::MainWindow() : MainWindow(std::make_unique<Controller>()) {}

MainWindow::MainWindow(std::unique_ptr<Controller> controller) : ctl(std::move(controller)) { _construct(); }

MainWindow::~MainWindow() {
    // A window destroyed without being closed (tests) still stops polling
    // before the controller and its thread go.
    if (timer) timer->stop();
    try {
        if (ctl) ctl->stop();
    } catch (...) {
    }
}

void MainWindow::_construct() {
    curves.clear();
    _color_i = 0;
    _theme = "dark";
    _temp_f = false;
    _build_menus();
    _build_connection_bar();
    _build_pid_browser();
    _build_centre();
    _build_status();
    _refresh_title();
    _rebuild_for_profile();
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { _tick(); });
    timer->setInterval(REFRESH_MS);
    _set_tab_order();
}

QAction* MainWindow::_act(QMenu* menu, const QString& text, std::function<void()> slot, const QString& tip,
                          bool checkable, const std::optional<QKeySequence>& shortcut) {
    auto* a = new QAction(text, this);
    connect(a, &QAction::triggered, this, [slot = std::move(slot)](bool) { slot(); });
    if (!tip.isEmpty()) a->setStatusTip(tip);
    a->setCheckable(checkable);
    if (shortcut) a->setShortcut(*shortcut);
    menu->addAction(a);
    return a;
}

void MainWindow::_build_menus() {
    QMenuBar* mb = menuBar();

    QMenu* file = mb->addMenu("&File");
    _act(file, "New Capture", [this] { _new_capture(); }, "Clear the current data buffers");
    file->addSeparator();
    rec_act = _act(file, "Start Recording…", [this] { _toggle_record(); }, "Stream samples to a CSV as they arrive");
    _act(file, "Export Capture As… (CSV)", [this] { _export_capture(); },
         "Write the current in-memory buffers to a CSV");
    _act(file, "Open Capture (Replay)…", [this] { _open_capture(); },
         "Load a recorded CSV and plot it (disconnect first)");
    file->addSeparator();
    _act(file, "Quit", [this] { close(); }, {}, false, QKeySequence("Ctrl+Q"));

    profm = mb->addMenu("&Profile");
    _rebuild_profile_menu();

    QMenu* diag = mb->addMenu("&Diagnostics");
    read_dtc_act =
        _act(diag, "Read Codes", [this] { _read_codes(); }, "Read stored / pending / permanent trouble codes");
    clear_dtc_act =
        _act(diag, "Clear Codes…", [this] { _clear_codes(); }, "Erase stored codes + freeze frame (mode 04)");

    QMenu* view = mb->addMenu("&View");
    view_graph = _act(view, "Graph View", [this] { _set_view(0); }, {}, true);
    view_graph->setChecked(true);
    view_table = _act(view, "Table View", [this] { _set_view(1); }, {}, true);
    view_gauge = _act(view, "Gauge View", [this] { _set_view(2); }, {}, true);
    view->addSeparator();
    show_pids = _act(view, "Show PID Panel", [this] { _toggle_pid_dock(); }, {}, true);
    show_pids->setChecked(true);
    norm_act = _act(view, "Normalize Graph (% of range)", [this] { _sync_norm_from_menu(); }, {}, true);
    view->addSeparator();
    theme_act = _act(view, "Light Theme", [this] { _toggle_theme(); }, {}, true);

    QMenu* units = mb->addMenu("&Units");
    _temp_grp = new QActionGroup(this);
    _temp_grp->setExclusive(true);
    temp_c_act = _act(units, "Temperature: °C", [this] { _set_temp(false); }, {}, true);
    temp_c_act->setChecked(true);
    temp_f_act = _act(units, "Temperature: °F", [this] { _set_temp(true); }, {}, true);
    _temp_grp->addAction(temp_c_act);
    _temp_grp->addAction(temp_f_act);

    QMenu* help = mb->addMenu("&Help");
    _act(help, "About Korvane", [this] { _about(); });
    _act(help, "PID Confidence Legend", [this] { _legend(); });
    _act(help, "Active Profile Info", [this] { _profile_info(); });
}

void MainWindow::_build_connection_bar() {
    _preset_tb = new QToolBar("Connection", this);
    _preset_tb->setObjectName("Connection");
    _preset_tb->setMovable(false);
    addToolBar(Qt::TopToolBarArea, _preset_tb);

    _preset_tb->addWidget(new QLabel(" Port ", _preset_tb));
    port_combo = new QComboBox(_preset_tb);
    port_combo->setMinimumWidth(180);
    // Editable, so that a device the scan does not list (an emulator's
    // pseudo-terminal, a Bluetooth rfcomm node) can be typed in.
    port_combo->setEditable(true);
    port_combo->setInsertPolicy(QComboBox::NoInsert);
    port_combo->setAccessibleName("Port");
    _preset_tb->addWidget(port_combo);
    _refresh_ports();

    _ports_btn = new QToolButton(_preset_tb);
    _ports_btn->setText("↻");
    _ports_btn->setToolTip("Rescan serial ports");
    _ports_btn->setAccessibleName("Rescan ports");
    connect(_ports_btn, &QToolButton::clicked, this, [this] { _refresh_ports(); });
    _preset_tb->addWidget(_ports_btn);

    _preset_tb->addWidget(new QLabel("  Baud ", _preset_tb));
    baud_edit = new QLineEdit("38400", _preset_tb);
    baud_edit->setFixedWidth(70);
    baud_edit->setAccessibleName("Baud");
    _preset_tb->addWidget(baud_edit);

    mock_chk = new QCheckBox("Mock", _preset_tb);
    mock_chk->setAccessibleName("Mock");
    _preset_tb->addWidget(mock_chk);

    connect_btn = new QPushButton("Connect", _preset_tb);
    connect_btn->setAccessibleName("Connect");
    connect(connect_btn, &QPushButton::clicked, this, [this] { _toggle_connect(); });
    _preset_tb->addWidget(connect_btn);

    _preset_tb->addSeparator();
    _preset_sep = _preset_tb->addSeparator();
    _preset_buttons.clear();
}

void MainWindow::_build_centre() {
    stack = new QStackedWidget(this);
    stack->addWidget(_build_graph_page());
    table = _build_table();
    stack->addWidget(table);
    gauges = new GaugeGrid(this);
    stack->addWidget(gauges);
    setCentralWidget(stack);
    _apply_theme();
}

void MainWindow::_build_status() {
    status = statusBar();
    status->showMessage("Not connected.  Pick a port (or Mock) and Connect.");
}

void MainWindow::_rebuild_for_profile() {
    _populate_tree();
    _rebuild_preset_buttons();
    _populate_table_rows();
    _refresh_title();
}

void MainWindow::_set_view(int idx) {
    stack->setCurrentIndex(idx);
    view_graph->setChecked(idx == 0);
    view_table->setChecked(idx == 1);
    view_gauge->setChecked(idx == 2);
}

void MainWindow::_toggle_pid_dock() { pid_dock->setVisible(show_pids->isChecked()); }

void MainWindow::_toggle_theme() {
    _theme = theme_act->isChecked() ? "light" : "dark";
    _apply_theme();
}

void MainWindow::_apply_theme() {
    multi->set_background(theme_background(_theme));
    single->set_background(theme_background(_theme));
}

void MainWindow::_refresh_title() {
    setWindowTitle(QString("Korvane  —  %1").arg(QString::fromStdString(ctl->profile.name())));
}

void MainWindow::_about() {
    prompts().about(this, "About Korvane",
                    QString("Korvane — vehicle-agnostic OBD-II scanner\n"
                            "\n"
                            "Open source. Vehicle data lives in JSON profiles you can add/share.\n"
                            "%1")
                        .arg(SOURCE_URL));
}

void MainWindow::_legend() {
    prompts().information(this, "PID confidence",
                          "verified  — multi-source or read on a real vehicle\n"
                          "[DOC]      — documented in sources, not yet read on this vehicle\n"
                          "[?]        — single-source / disputed scaling; sanity-check first");
}

void MainWindow::closeEvent(QCloseEvent* ev) {
    try {
        timer->stop();
        ctl->stop();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
    } catch (...) {
    }
    QMainWindow::closeEvent(ev);
    ev->accept();
}

void MainWindow::_set_tab_order() {
    // Connection controls first, in their visual order, then the presets.
    QWidget::setTabOrder(port_combo, _ports_btn);
    QWidget::setTabOrder(_ports_btn, baud_edit);
    QWidget::setTabOrder(baud_edit, mock_chk);
    QWidget::setTabOrder(mock_chk, connect_btn);
}

bool MainWindow::_is_temp(const obdcore::Pid& p) { return p.unit == "C"; }

std::optional<obdcore::Number> MainWindow::_dval(const obdcore::Pid& p,
                                                 const std::optional<obdcore::Number>& v) const {
    if (!v) return std::nullopt;
    if (_temp_f && _is_temp(p)) return obdcore::Number(v->to_double() * 9.0 / 5.0 + 32.0);
    return v;
}

std::string MainWindow::_dunit(const obdcore::Pid& p) const {
    if (_temp_f && _is_temp(p)) return "F";
    return p.unit;
}

int run(int argc, char** argv) {
    QApplication app(argc, argv);
    // The gauge of the applications menu, also on every window and dialog;
    // the desktop file name lets Wayland shells match the window to it.
    app.setWindowIcon(QIcon(":/korvane.svg"));
    app.setDesktopFileName("korvane");
    std::unique_ptr<MainWindow> w;
    try {
        w = std::make_unique<MainWindow>();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    w->resize(1150, 700);
    w->show();
    return app.exec();
}

}  // namespace gui
