// Placeholders for the trouble-code, profile and capture commands until
// their own files take over.
#include <QTreeWidget>

#include "main_window.hpp"

namespace gui {

// Gives an empty tree and a total of zero; the caller receives ownership of the new widget.
std::pair<QTreeWidget*, int> MainWindow::_codes_tree(const Codes&) { return {new QTreeWidget, 0}; }
// Shows nothing and reports zero codes.
int MainWindow::_show_codes_dialog(const Codes&, const QString&, const QString&) { return 0; }
void MainWindow::_read_codes() {}
void MainWindow::_clear_codes() {}

// The profile commands do nothing, so the menu and the active profile stay as they are.
void MainWindow::_rebuild_profile_menu() {}
void MainWindow::_load_profile(const std::string&) {}
void MainWindow::_load_profile_dialog() {}
void MainWindow::_import_profile() {}
void MainWindow::_reload_profile() {}
void MainWindow::_export_profile() {}
void MainWindow::_edit_profile() {}
void MainWindow::_profile_info() {}

// The capture commands do nothing; the buffers, any recorder and the record action's caption are
// left unchanged.
void MainWindow::_new_capture() {}
void MainWindow::_toggle_record() {}
void MainWindow::_export_capture() {}
void MainWindow::_open_capture() {}

}  // namespace gui
