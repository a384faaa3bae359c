// The trouble-code report as text: what the Read Codes dialog shows (the
// vehicle, the lamp and monitors, the codes with module, description and
// causes, the freeze frame), written once here so that the window's Save
// Report… and Copy and `korvane-cli codes --report` give the same words.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/diagnostics.hpp"
#include "app/session.hpp"
#include "app/signal_display.hpp"
#include "profile/registry.hpp"

namespace app {

// What the report says about the vehicle besides its codes.
struct ReportVehicle {
    std::string profile;                  // the active profile's name
    std::optional<std::string> adapter;   // "ELM327 at 38400 baud"; absent while not connected
    std::optional<std::string> protocol;  // the protocol described; absent while not connected
    std::optional<std::string> vin;       // absent unless it was read
};

// The profile's name and, while a link is up, the adapter and protocol.
ReportVehicle report_vehicle(const Session& session, std::optional<std::string> vin);

// "2026-12-15 23:41:15 +0000": the local time with its offset.
std::string report_date(std::chrono::system_clock::time_point when);

// Everything the report needs, with the lookups of the profile the codes
// were read under.
struct CodesReportInput {
    ReportVehicle vehicle;
    std::string date;
    const CodesReport& report;
    const obdcore::DtcDatabase& dtcs;
    const obdcore::PidRegistry& registry;
    DisplayUnits units;
};

// The whole report, lines ending in '\n'. Every text from the profile or
// the vehicle has its control characters written out, so that none can
// start a line of its own or steer a terminal.
std::string codes_report_text(const CodesReportInput& in);

}  // namespace app
