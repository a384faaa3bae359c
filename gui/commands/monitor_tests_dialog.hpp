// Diagnostics → Monitor Tests…: the on-board monitor test results in a
// dialog, a group per monitor with its tests (value, minimum, maximum,
// unit, result), the failed ones first and in red.
#pragma once

#include "link/monitor_reads.hpp"

class QDialog;
class QWidget;

namespace gui {

// The dialog of `read`, owned by `parent`: a tree named "monitor_tests"
// (monitors at the top level, their tests beneath), or a line saying that
// the vehicle reported none.
QDialog* monitor_tests_dialog(const obdcore::MonitorTestsRead& read, QWidget* parent);

}  // namespace gui
