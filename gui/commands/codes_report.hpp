// The parts of the Read Codes dialog around the list of codes: the lamp
// and monitor status above it, the freeze frame below it.
#pragma once

#include <optional>

#include "app/diagnostics.hpp"
#include "app/session.hpp"
#include "app/signal_display.hpp"

class QGroupBox;
class QWidget;

namespace gui {

// "Readiness" (object name "readiness"): the summary line (a label named
// "readiness_summary", "MIL on, ...") and each monitor's name beside its
// status (a label named "status:<monitor>"), coloured by status.
QGroupBox* readiness_box(const std::optional<obdcore::Readiness>& readiness, QWidget* parent);
// The same with this drive cycle (PID 41) beside "since codes cleared":
// one row per monitor, its status since the codes were cleared and its
// status this drive cycle (a label named "cycle:<monitor>"); the first form
// when the vehicle did not report this cycle.
QGroupBox* readiness_box(const app::CodesReport& report, QWidget* parent);

// "Freeze frame" (object name "freeze_frame"): titled with the code that
// stored it and its meaning, a table of the profile's names and values
// with units (state texts for enumerated ones); a line saying that none is
// stored, or that the vehicle did not report one. Values in `units`.
QGroupBox* freeze_frame_box(const app::Session& session, const app::FreezeFrame& frame, const app::DisplayUnits& units,
                            QWidget* parent);

}  // namespace gui
