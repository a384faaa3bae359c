// korvane-cli codes --report: the codes report written to a file, and the
// paths it refuses before anything is connected.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "run_cli.hpp"

using namespace cli_testing;

namespace {

const std::string CONNECTED = "Connected (MOCK)  protocol A6  (ECU answered)\n";

}  // namespace

// The report holds what the codes printout holds, and the vehicle, its VIN
// and the causes besides; an older report is replaced whole.
TEST(CliCodesReport, WritesTheReportOfTheSimulatedTruck) {
    TempDir d;
    const std::string path = d.write("report.txt", "an older report\n");
    Result r = Cli().run({"codes", "--mock", "--report", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, CONNECTED);
    EXPECT_TRUE(r.out.ends_with("  Engine Coolant Temperature: 40 C\nreport: written to " + path + "\n")) << r.out;
    const std::string text = read_all(path);
    ASSERT_TRUE(text.starts_with("Trouble code report\nDate: 20")) << text;
    const std::string after_date = text.substr(text.find("\n\n"));
    EXPECT_EQ(after_date.substr(0, after_date.find("\nReadiness:")),
              "\n\n"
              "Vehicle\n"
              "  Profile: Ford 6.0L Power Stroke\n"
              "  Adapter: simulated truck (Mock)\n"
              "  Protocol: A6 - ISO 15765-4 CAN (11 bit ID, 500 kbaud), found automatically\n"
              "  VIN: 1FTSW21P37EA00148\n");
    EXPECT_NE(text.find("\nReadiness: MIL on, 1 stored code, compression ignition\n  Misfire: complete\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nStored (mode 03): 1 code\n"
                        "  P0148  Fuel Delivery Error\n"
                        "      module: engine, system: powertrain, no-start / drive-disabling fault\n"
                        "      causes: Low fuel supply pressure"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("Pending (mode 07): none\n"
                               "Permanent (mode 0A): not supported by this vehicle\n"
                               "\n"
                               "Freeze frame: stored by P0148 (Fuel Delivery Error)\n"
                               "  Engine Speed: 180.0 rpm\n"
                               "  Engine Coolant Temperature: 40 C\n"))
        << text;
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(d.path)) ++entries;
    EXPECT_EQ(entries, 1);  // no temporary left behind
}

// A report that cannot go where it is asked to fails before the adapter is
// touched; the FIFO and the directory stay what they were.
TEST(CliCodesReport, RefusedPathsFailBeforeConnecting) {
    TempDir d;
    ASSERT_EQ(::mkfifo(d.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(d.file("dir"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"codes", "--mock", "--report", d.file("fifo")},
         "codes: cannot write " + d.file("fifo") + ": not a regular file (a FIFO)\n"},
        {{"codes", "--mock", "--report", d.file("dir")},
         "codes: cannot write " + d.file("dir") + ": not a regular file (a directory)\n"},
        {{"codes", "--mock", "--report"}, "option --report needs a value\n"},
    };
    for (const Case& c : cases) {
        Result r = Cli().run(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(d.file("fifo")));
    EXPECT_TRUE(std::filesystem::is_directory(d.file("dir")));
}

// A folder that is not there is found only when the report is written: the
// codes are printed, the program says why the report is missing and exits 1.
TEST(CliCodesReport, UnwritableFolderFailsAfterTheCodes) {
    TempDir d;
    const std::string path = d.file("missing/report.txt");
    Result r = Cli().run({"codes", "--mock", "--report", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, CONNECTED + "codes: cannot write " + path + ": No such file or directory\n");
    EXPECT_NE(r.out.find("stored: P0148\n"), std::string::npos);
}
