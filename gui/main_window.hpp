// The program's one top-level window: menus, the connection bar, the signal
// browser, the graph / table / gauge pages and the status bar, arranged
// around the one Controller that owns all acquisition state.
//
// Members are public on purpose: the menu commands live in files of their
// own, and the tests drive the window through the same members the menus use.
#pragma once

#include <QKeySequence>
#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "controller.hpp"
#include "number.hpp"
#include "ordered_map.hpp"
#include "pid.hpp"

class QAction;
class QActionGroup;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDockWidget;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace gui {

class CurvePlot;
class SinglePlot;
class MultiAxisPlot;
class GaugeGrid;
struct GaugeZones;

// Width of the live graph, in seconds.
inline constexpr double PLOT_WINDOW_S = 60.0;
// Interval of the refresh timer, in milliseconds.
inline constexpr int REFRESH_MS = 100;

inline const std::array<const char*, 15> CURVE_COLORS{
    "#e6194B", "#3cb44b", "#4363d8", "#f58231", "#911eb4", "#42d4f4", "#f032e6", "#bfef45",
    "#fabed4", "#469990", "#9A6324", "#ffe119", "#000075", "#a9a9a9", "#800000"};

inline const std::array<const char*, 7> GROUP_ORDER{"fuel", "ficm", "air", "engine", "driveline", "power", "misc"};

// Caption of a group row; a group without one shows its key.
QString group_label(const std::string& group);
// Suffix of a signal's caption for its confidence; empty for unknown ones.
const char* conf_badge(const std::string& confidence);
// Plot background of a theme ("dark" or "light").
const char* theme_background(const QString& theme);

// A trouble-code read: label ("stored", "pending", "permanent") -> code texts.
using Codes = obdcore::OrderedMap<std::string, std::vector<std::string>>;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The trouble-code dialog's groups in display order: codes key, label.
    static inline const std::array<std::pair<const char*, const char*>, 3> DIAG_GROUPS{
        {{"stored", "Stored (mode 03)"}, {"pending", "Pending (mode 07)"}, {"permanent", "Permanent (mode 0A)"}}};

    // Loads the default profile through a new Controller; throws its error.
    MainWindow();
    // With a given controller (tests hand in one over a fixture profile).
    explicit MainWindow(std::unique_ptr<Controller> controller);
    ~MainWindow() override;

    // ---- shell ----------------------------------------------------------
    QAction* _act(QMenu* menu, const QString& text, std::function<void()> slot, const QString& tip = {},
                  bool checkable = false, const std::optional<QKeySequence>& shortcut = std::nullopt);
    void _build_menus();
    void _build_connection_bar();
    void _build_centre();
    QWidget* _build_graph_page();
    QTableWidget* _build_table();
    void _build_status();
    void _rebuild_for_profile();
    void _refresh_ports();
    // The port to connect to: the chosen entry's device, or a device path
    // typed into the editable list when it matches no entry.
    std::optional<std::string> _chosen_port() const;
    void _toggle_connect();
    void _disconnect();
    void _set_view(int idx);
    void _toggle_pid_dock();
    void _toggle_theme();
    void _apply_theme();
    void _refresh_title();
    void _about();
    void _legend();
    void _set_tab_order();
    void closeEvent(QCloseEvent* ev) override;

    // Display conversion: Fahrenheit for signals in "C" while _temp_f is on.
    static bool _is_temp(const obdcore::Pid& p);
    std::optional<obdcore::Number> _dval(const obdcore::Pid& p, const std::optional<obdcore::Number>& v) const;
    std::string _dunit(const obdcore::Pid& p) const;

    // ---- signal browser and presets -------------------------------------
    void _build_pid_browser();
    void _populate_tree();
    void _rebuild_preset_buttons();
    void _apply_preset(const std::string& name);
    void _on_item_changed(QTreeWidgetItem* item, int col);
    void _sync_key(const std::string& key);
    void _add_curve(const std::string& key);
    void _remove_curve(const std::string& key);
    // Enables or disables every preset button (found by their "preset" property).
    void _enable_presets(bool on);

    // ---- live refresh and table -----------------------------------------
    void _populate_table_rows();
    void _set_temp(bool to_f);
    void _tick();

    // ---- graph ----------------------------------------------------------
    CurvePlot* _graph() const;
    void _set_normalize(bool on);
    void _sync_norm_from_menu();
    void _redraw_curves(bool static_ = false);
    // Adds every entry of curves, in order, to the active plot.
    void _readd_curves();

    // ---- gauges ---------------------------------------------------------
    GaugeZones _dzones(const obdcore::Pid& p) const;
    void _refresh_gauges();

    // ---- trouble codes (menu commands) ----------------------------------
    std::pair<QTreeWidget*, int> _codes_tree(const Codes& codes);
    int _show_codes_dialog(const Codes& codes, const QString& title, const QString& header = {});
    void _read_codes();
    void _clear_codes();

    // ---- profiles (menu commands) ---------------------------------------
    void _rebuild_profile_menu();
    void _load_profile(const std::string& path);
    void _load_profile_dialog();
    void _import_profile();
    void _reload_profile();
    void _export_profile();
    void _edit_profile();
    void _profile_info();
    // The directory the Profile menu lists and imports into: the shipped
    // profiles directory unless profiles_dir_override names another.
    std::string _profiles_dir() const;
    std::optional<std::string> profiles_dir_override;

    // ---- captures (menu commands) ---------------------------------------
    void _new_capture();
    void _toggle_record();
    void _export_capture();
    void _open_capture();

    // ---- acquisition and display state ----------------------------------
    std::unique_ptr<Controller> ctl;
    // Plotted signals: key -> colour text, in the order they got their curves.
    obdcore::OrderedMap<std::string, std::string> curves;
    // Colours handed out so far; only a profile switch sets it back to 0.
    int _color_i = 0;
    QString _theme = "dark";
    bool _temp_f = false;
    // Signal rows of the browser by key, in profile order.
    obdcore::OrderedMap<std::string, QTreeWidgetItem*> _items;
    // Table row of each signal key.
    std::unordered_map<std::string, int> _table_row;
    QTimer* timer = nullptr;
    // The error already shown in the status bar for a polling thread that ended.
    std::optional<std::string> _shown_polling_error;

    // ---- connection bar -------------------------------------------------
    QComboBox* port_combo = nullptr;
    QToolButton* _ports_btn = nullptr;
    QLineEdit* baud_edit = nullptr;
    QCheckBox* mock_chk = nullptr;
    QPushButton* connect_btn = nullptr;
    QToolBar* _preset_tb = nullptr;
    QAction* _preset_sep = nullptr;
    std::vector<QAction*> _preset_buttons;

    // ---- browser --------------------------------------------------------
    QDockWidget* pid_dock = nullptr;
    QTreeWidget* tree = nullptr;

    // ---- centre ---------------------------------------------------------
    QStackedWidget* stack = nullptr;
    QTableWidget* table = nullptr;
    GaugeGrid* gauges = nullptr;
    QCheckBox* norm_chk = nullptr;
    QStackedWidget* graph_stack = nullptr;
    MultiAxisPlot* multi = nullptr;
    SinglePlot* single = nullptr;

    // ---- menus ----------------------------------------------------------
    QMenu* profm = nullptr;
    QActionGroup* _profile_group = nullptr;
    QAction* rec_act = nullptr;
    QAction* read_dtc_act = nullptr;
    QAction* clear_dtc_act = nullptr;
    QAction* view_graph = nullptr;
    QAction* view_table = nullptr;
    QAction* view_gauge = nullptr;
    QAction* show_pids = nullptr;
    QAction* norm_act = nullptr;
    QAction* theme_act = nullptr;
    QAction* temp_c_act = nullptr;
    QAction* temp_f_act = nullptr;
    QActionGroup* _temp_grp = nullptr;

    // ---- status ---------------------------------------------------------
    QStatusBar* status = nullptr;

private:
    void _construct();
};

// Creates the application and the window, runs the event loop and returns
// its exit code; a window that cannot be built (the default profile does
// not load) prints the error on stderr and returns 1.
int run(int argc, char** argv);

}  // namespace gui
