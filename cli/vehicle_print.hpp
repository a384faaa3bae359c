// What korvane-cli codes prints besides the codes: the lamp and monitor
// status above them and the freeze frame below them.
#pragma once

#include <optional>
#include <ostream>

#include "app/diagnostics.hpp"
#include "app/session.hpp"

namespace cli {

// "readiness: MIL on, 1 stored code, compression ignition", then one
// indented "Monitor: status" line per monitor; "readiness: not reported"
// without an answer.
void print_readiness(std::ostream& out, const std::optional<obdcore::Readiness>& readiness);

// "this drive cycle:", then one indented "Monitor: status" line per
// monitor ("disabled this cycle" for one not enabled); "this drive cycle:
// not reported" without an answer.
void print_drive_cycle(std::ostream& out, const std::optional<obdcore::Readiness>& cycle);

// "freeze frame: P0148", then one indented "Name: value unit" line per
// value (the state text of an enumerated value); "freeze frame: none
// stored" or "freeze frame: not reported" otherwise.
void print_freeze_frame(std::ostream& out, const app::Session& session, const app::FreezeFrame& frame);

}  // namespace cli
