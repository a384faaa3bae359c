// The trouble-code report's text, built from what a read gave, and the
// file writer every report goes through.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/codes_report_text.hpp"
#include "app/diagnostics.hpp"
#include "app/session.hpp"
#include "base/output_file.hpp"
#include "fakes/temp_dir.hpp"
#include "session_fixture.hpp"

using namespace app_testing;

namespace {

// The truck with a second code carrying causes and a no-start flag.
Profile report_truck() {
    Profile prof = truck();
    prof.dtcs.push_back(Dtc{"P0299", "Turbo Underboost", "air", true, "Sticking vanes; boost leak."});
    return prof;
}

// What the simulated truck reports: one stored code from the engine, the
// readiness of a diesel and a frame stored by that code.
app::CodesReport truck_report() {
    app::CodesReport r;
    Readiness ready;
    ready.mil_on = true;
    ready.stored_codes = 1;
    ready.compression = true;
    ready.monitors = {{"Misfire", MonitorStatus::complete}, {"EGR / VVT system", MonitorStatus::incomplete}};
    r.readiness = ready;
    r.codes.set("stored", {{"P0148", "engine"}});
    r.codes.set("pending", {});
    r.codes.set("permanent", {});
    r.frame.answered = true;
    r.frame.code = "P0148";
    r.frame.values = {{"ECT", Number(40)}};
    return r;
}

app::ReportVehicle connected_truck() { return {"Truck", "ELM327 at 38400 baud", "ISO 15765-4 CAN", "1FTWW31P56EA12345"}; }

}  // namespace

TEST(CodesReportText, TheWholeReport) {
    const Profile prof = report_truck();
    const PidRegistry reg(prof);
    const DtcDatabase dtcs(prof);
    const app::CodesReport report = truck_report();
    const std::string text = app::codes_report_text(
        {connected_truck(), "2026-12-15 23:41:15 +0000", report, dtcs, reg, app::DisplayUnits{}});
    EXPECT_EQ(text,
              "Trouble code report\n"
              "Date: 2026-12-15 23:41:15 +0000\n"
              "\n"
              "Vehicle\n"
              "  Profile: Truck\n"
              "  Adapter: ELM327 at 38400 baud\n"
              "  Protocol: ISO 15765-4 CAN\n"
              "  VIN: 1FTWW31P56EA12345\n"
              "\n"
              "Readiness: MIL on, 1 stored code, compression ignition\n"
              "  Misfire: complete\n"
              "  EGR / VVT system: incomplete\n"
              "This drive cycle: not reported\n"
              "\n"
              "Stored (mode 03): 1 code\n"
              "  P0148  Fuel delivery error\n"
              "      module: engine, system: powertrain\n"
              "Pending (mode 07): none\n"
              "Permanent (mode 0A): none\n"
              "\n"
              "Freeze frame: stored by P0148 (Fuel delivery error)\n"
              "  Coolant: 40\n");
}

// Each case changes what was read and names lines the report must hold
// (and must not).
TEST(CodesReportText, WhatWasAndWasNotRead) {
    struct Case {
        const char* name;
        std::function<void(app::ReportVehicle&, app::CodesReport&, app::DisplayUnits&)> change;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"not connected, no VIN",
         [](auto& v, auto&, auto&) {
             v.adapter.reset();
             v.protocol.reset();
             v.vin.reset();
         },
         {"  Adapter: not connected\n", "  VIN: not read\n"},
         {"Protocol:"}},
        {"nothing answered but the codes",
         [](auto&, auto& r, auto&) {
             r.readiness.reset();
             r.frame = {};
         },
         {"\nReadiness: not reported\n", "\nFreeze frame: not reported\n"},
         {"Misfire"}},
        {"no frame stored", [](auto&, auto& r, auto&) { r.frame = {true, std::nullopt, {}}; },
         {"\nFreeze frame: none stored\n"}, {"Coolant"}},
        {"frame without the profile's signals", [](auto&, auto& r, auto&) { r.frame.values.clear(); },
         {"Freeze frame: stored by P0148 (Fuel delivery error)\n  (it holds none of the profile's signals)\n"}, {}},
        {"frame value absent",
         [](auto&, auto& r, auto&) { r.frame.values.push_back({"ICP", std::nullopt}); },
         {"  Coolant: 40\n  ICP: --\n"}, {}},
        {"two modules, causes, no-start, unknown code and module",
         [](auto&, auto& r, auto&) {
             r.codes.set("stored", {{"P0148", "engine"}, {"P0299", "transmission"}});
             r.codes.set("permanent", {{"P1234", ""}});
         },
         {"Stored (mode 03): 2 codes\n",
          "  P0299  Turbo Underboost\n"
          "      module: transmission, system: air, no-start / drive-disabling fault\n"
          "      causes: Sticking vanes; boost leak.\n",
          "Permanent (mode 0A): 1 code\n"
          "  P1234  (unknown - look up this code)\n"
          "      module: unknown, system: powertrain\n"},
         {}},
        {"a kind the vehicle does not support",
         [](auto&, auto& r, auto&) { r.codes = app::Codes{}; },
         {"Stored (mode 03): not supported by this vehicle\nPending (mode 07): not supported by this vehicle\n"
          "Permanent (mode 0A): not supported by this vehicle\n"},
         {}},
        {"this drive cycle",
         [](auto&, auto& r, auto&) {
             r.this_cycle = obdcore::Readiness{};
             r.this_cycle->monitors.push_back({"Misfire", obdcore::MonitorStatus::incomplete});
         },
         {"  EGR / VVT system: incomplete\nThis drive cycle:\n  Misfire: "}, {"This drive cycle: not reported"}},
        // Texts from the vehicle and the profile cannot start a line of
        // their own or steer a terminal.
        {"outside texts escaped",
         [](auto& v, auto& r, auto&) {
             v.profile = "Truck\nVehicle";
             v.vin = "1FT\x1b[2J";
             v.adapter = "ELM\r327";
             r.codes.set("stored", {{"P0148", "eng\nine"}});
         },
         {"  Profile: Truck\\x0AVehicle\n", "  VIN: 1FT\\x1B[2J  (unchecked", "  Adapter: ELM\\x0D327\n",
          "      module: eng\\x0Aine, system: powertrain\n"},
         {"\x1b", "\r"}},
    };
    Profile prof = report_truck();
    const PidRegistry reg(prof);
    const DtcDatabase dtcs(prof);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::ReportVehicle vehicle = connected_truck();
        app::CodesReport report = truck_report();
        app::DisplayUnits units;
        c.change(vehicle, report, units);
        const std::string text = app::codes_report_text({vehicle, "today", report, dtcs, reg, units});
        for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        for (const std::string& not_there : c.absent)
            EXPECT_EQ(text.find(not_there), std::string::npos) << not_there << "\n" << text;
    }
}

// A description with a line break of its own stays on its line.
TEST(CodesReportText, HostileDescriptionAndCausesStayOnTheirLine) {
    Profile prof = truck();
    prof.dtcs.push_back(Dtc{"P0001", "Fuel\nStored (mode 03): none", "powertrain", false, "a\x1b[31m\nb"});
    const PidRegistry reg(prof);
    const DtcDatabase dtcs(prof);
    app::CodesReport report = truck_report();
    report.codes.set("stored", {{"P0001", "engine"}});
    const std::string text = app::codes_report_text({connected_truck(), "today", report, dtcs, reg, {}});
    EXPECT_NE(text.find("  P0001  Fuel\\x0AStored (mode 03): none\n"), std::string::npos) << text;
    EXPECT_NE(text.find("      causes: a\\x1B[31m\\x0Ab\n"), std::string::npos) << text;
}

// The simulated truck read through a session: its vehicle lines and codes.
TEST(CodesReportText, FromTheSimulatedTruck) {
    app::Session session(report_truck());
    session.connect(app::ConnectRequest{std::nullopt, obdcore::AUTO_BAUD, true});
    app::Diagnostics diagnostics(session);
    const app::CodesReport report = diagnostics.read_codes_report();
    const std::string text = app::codes_report_text({app::report_vehicle(session, std::nullopt), "today", report,
                                                     session.dtc_database(), session.registry(), {}});
    session.stop();
    EXPECT_NE(text.find("Vehicle\n"
                        "  Profile: Unnamed profile\n"
                        "  Adapter: simulated truck (Mock)\n"
                        "  Protocol: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  VIN: not read\n\nReadiness: MIL on, 1 stored code"), std::string::npos) << text;
    EXPECT_NE(text.find("Stored (mode 03): 1 code\n"
                        "  P0148  Fuel delivery error\n"
                        "      module: engine, system: powertrain\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Freeze frame: stored by P0148 (Fuel delivery error)\n  Coolant: 40\n"), std::string::npos)
        << text;
    // The simulated truck reads this drive cycle and has no permanent codes.
    EXPECT_NE(text.find("\nThis drive cycle:\n  "), std::string::npos) << text;
    EXPECT_NE(text.find("Permanent (mode 0A): not supported by this vehicle\n"), std::string::npos) << text;
}

TEST(CodesReportText, DateIsLocalTimeWithItsOffset) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    EXPECT_EQ(app::report_date(std::chrono::system_clock::from_time_t(1797378075)), "2026-12-15 23:41:15 +0000");
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    EXPECT_EQ(app::report_date(std::chrono::system_clock::from_time_t(1797378075)), "2026-12-15 18:41:15 -0500");
    old ? ::setenv("TZ", saved.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
}

// Written whole over nothing, a regular file or through a link to one;
// anything else is refused and left as it was, with no temporary behind.
TEST(TextOutput, WritesOnlyOverRegularFiles) {
    TempDir d;
    const std::string fresh = d.file("report.txt");
    obdcore::write_file_replacing(fresh, "one\n");
    EXPECT_EQ(read_all(fresh), "one\n");
    obdcore::write_file_replacing(fresh, "two\n");
    EXPECT_EQ(read_all(fresh), "two\n");

    std::filesystem::create_symlink(fresh, d.file("link.txt"));
    obdcore::write_file_replacing(d.file("link.txt"), "three\n");
    EXPECT_TRUE(std::filesystem::is_symlink(d.file("link.txt")));
    EXPECT_EQ(read_all(fresh), "three\n");

    ASSERT_EQ(::mkfifo(d.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(d.file("dir"));
    struct Case {
        std::string path, message;
    };
    for (const Case& c : {Case{d.file("fifo"), "cannot write " + d.file("fifo") + ": not a regular file (a FIFO)"},
                          Case{d.file("dir"), "cannot write " + d.file("dir") + ": not a regular file (a directory)"},
                          Case{d.file("none/report.txt"),
                               "cannot write " + d.file("none/report.txt") + ": No such file or directory"}}) {
        try {
            obdcore::write_file_replacing(c.path, "x");
            ADD_FAILURE() << c.path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(d.path)) ++entries;
    EXPECT_EQ(entries, 4);  // report.txt, link.txt, fifo, dir
}
