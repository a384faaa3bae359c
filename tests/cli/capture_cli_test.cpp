// korvane-cli log, codes, info and replay, run as a program against the
// simulated truck and the shipped default profile.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "capture/export.hpp"
#include "capture/recorder.hpp"
#include "capture/replay.hpp"
#include "capture/text.hpp"
#include "fakes/fake_adapter.hpp"
#include "fakes/fake_vehicle.hpp"
#include "run_cli.hpp"

using namespace cli_testing;
using namespace std::chrono_literals;

namespace {

const std::string CONNECTED = "Connected (MOCK)  protocol A6  (ECU answered)\n";
const std::string GENERIC = KORVANE_TEST_DIR "/../profiles/generic-obd2.json";

// What korvane-cli writes on standard error while it connects to a fake
// vehicle on `path` that answers at the first rate tried, with the
// expected-answer count and batched requests.
std::string connected_through(const std::string& path) {
    return "Connecting\u2026 opening " + path +
           "\n"
           "Connecting\u2026 looking for the adapter at 38400 baud\n"
           "Connecting\u2026 resetting the adapter\n"
           "Connecting\u2026 setting up the adapter\n"
           "Connecting\u2026 searching for the vehicle's protocol\n"
           "Connecting\u2026 asking which signals the vehicle supports\n"
           "Connected (ELM327 at 38400 baud)  protocol A6  (ECU answered)  batched requests, answer count in frames\n";
}

std::vector<std::vector<std::string>> table(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::istringstream l(line);
        for (std::string c; std::getline(l, c, '\t');) cells.push_back(c);
        rows.push_back(cells);
    }
    return rows;
}

}  // namespace

// Runs until SIGTERM with the first preset's keys; the file is complete and
// the summary counts its rows.
TEST(CliLog, RecordsUntilSigtermThenSummarises) {
    TempDir d;
    std::string csv = d.file("run.csv");
    Cli cli;
    pid_t pid = cli.start({"log", "--mock", "--out", csv});
    auto until = std::chrono::steady_clock::now() + 10s;
    auto lines = [&] {
        std::string t = read_all(csv);
        return std::count(t.begin(), t.end(), '\n');
    };
    while (lines() < 12 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    kill(pid, SIGTERM);
    Result r = cli.finish(pid);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, CONNECTED);

    std::string text = read_all(csv);
    ASSERT_EQ(text.back(), '\n');
    std::map<std::string, std::size_t> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "t,key,value");
    while (std::getline(in, line)) ++rows[line.substr(line.find(',') + 1, line.rfind(',') - line.find(',') - 1)];

    auto summary = table(r.out);
    const char* keys[] = {"ICP", "FICM_M", "FICM_LOGIC", "FICM_VPWR", "BATT", "RPM", "FUEL_PW", "EOT"};  // the first preset
    ASSERT_EQ(summary.size(), std::size(keys));
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        ASSERT_EQ(summary[i].size(), 3u);
        EXPECT_EQ(summary[i][0], keys[i]);
        EXPECT_EQ(summary[i][1], std::to_string(rows[keys[i]])) << keys[i];
    }
    EXPECT_EQ(summary[1][2], "48.0");
}

// The generic profile's first preset against the simulated truck: the
// signals it lacks are left out.
TEST(CliLog, FirstPresetSkipsUnsupportedSignals) {
    TempDir d;
    Result r = Cli().run({"log", "--mock", "--seconds", "0.3", "--out", d.file("run.csv"), "--profile",
                          KORVANE_TEST_DIR "/../profiles/generic-obd2.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> keys;
    for (const auto& row : table(r.out)) keys.push_back(row.at(0));
    EXPECT_EQ(keys, (std::vector<std::string>{"RPM", "ECT", "BATT"}));  // of RPM SPEED ECT LOAD TPS BATT
}

TEST(CliLog, Errors) {
    TempDir d;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"log", "--mock"}, "log: give --out FILE\n"},
        {{"log", "--mock", "--port", "/dev/null", "--out", d.file("x.csv")}, "give either --mock or --port, not both\n"},
        {{"log", "--mock", "--out", d.file("x.csv"), "NOPE"}, "log: the profile has no signal NOPE\n"},
        {{"log", "--mock", "--seconds", "-1", "--out", d.file("x.csv")}, "--seconds needs a number of seconds, not '-1'\n"},
        {{"log", "--port", d.file("no-such-tty"), "--out", d.file("x.csv")},
         "Connecting\u2026 opening " + d.file("no-such-tty") + "\ncould not open " + d.file("no-such-tty") +
             ": No such file or directory\n"},
    };
    for (const auto& [args, err] : cases) {
        Result r = Cli().run(args);
        EXPECT_EQ(r.status, 1) << err;
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(CliCodes, ClearsThenReadsAgain) {
    Result r = Cli().run({"codes", "--mock", "--clear"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, CONNECTED);
    EXPECT_EQ(r.out,
              "clear: acknowledged\n"
              "readiness: MIL on, 1 stored code, compression ignition\n"
              "  Misfire: complete\n"
              "  Fuel system: complete\n"
              "  Components: complete\n"
              "  NMHC catalyst: complete\n"
              "  NOx / SCR aftertreatment: not supported\n"
              "  Boost pressure: complete\n"
              "  Exhaust gas sensor: not supported\n"
              "  PM filter: not supported\n"
              "  EGR / VVT system: incomplete\n"
              "this drive cycle:\n"
              "  Misfire: complete\n"
              "  Fuel system: complete\n"
              "  Components: complete\n"
              "  NMHC catalyst: complete\n"
              "  NOx / SCR aftertreatment: disabled this cycle\n"
              "  Boost pressure: disabled this cycle\n"
              "  Exhaust gas sensor: disabled this cycle\n"
              "  PM filter: disabled this cycle\n"
              "  EGR / VVT system: incomplete\n"
              "stored: P0148\n"
              "pending: (none)\n"
              "permanent: not supported by this vehicle\n"
              "P0148\tFuel Delivery Error\tengine\tpowertrain\n"
              "freeze frame: P0148\n"
              "  Engine Speed: 180.0 rpm\n"
              "  Engine Coolant Temperature: 40 C\n");
}

// The generic profile reads more of the frame, enumerated values by their
// texts.
TEST(CliCodes, FreezeFrameThroughTheGenericProfile) {
    Result r = Cli().run({"codes", "--mock", "--profile", GENERIC});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string frame = r.out.substr(r.out.find("freeze frame:"));
    EXPECT_EQ(frame,
              "freeze frame: P0148\n"
              "  Engine Speed: 180.0 rpm\n"
              "  Engine Coolant Temperature: 40 C\n"
              "  Fuel System 1 Status: Open loop (insufficient engine temperature)\n"
              "  Fuel System 2 Status: No second fuel system or engine off\n");
}

// Through a real serial link to a fake vehicle on a pseudo-terminal, with
// an engine and a transmission ECU answering; the fake vehicle keeps no
// freeze frame, and gives the readiness in one case.
TEST(CliCodes, TwoEcusEachCodeOnceWithItsModule) {
    using namespace obdcore::testing;
    struct Case {
        const char* what;
        std::vector<std::string> engine_stored, transmission_stored, transmission_permanent;
        std::vector<std::uint8_t> engine_readiness;
        FakeVehicleOptions options;
        std::string out;
        std::map<std::string, std::vector<std::vector<std::uint8_t>>> engine_replies = {}, transmission_replies = {};
    } cases[] = {
        {"no codes anywhere", {}, {}, {}, {}, {},
         "readiness: not reported\n"
         "stored: (none)\n"
         "pending: (none)\n"
         "permanent: (none)\n"
         "freeze frame: not reported\n"},
        // Lamp on, one code; a spark engine whose evaporative system
        // monitor is incomplete.
        {"codes in both", {"P0148"}, {"P0700", "P0148"}, {"P0700"}, {0x81, 0x07, 0x65, 0x04}, {},
         "readiness: MIL on, 1 stored code, spark ignition\n"
         "  Misfire: complete\n"
         "  Fuel system: complete\n"
         "  Components: complete\n"
         "  Catalyst: complete\n"
         "  Heated catalyst: not supported\n"
         "  Evaporative system: incomplete\n"
         "  Secondary air system: not supported\n"
         "  A/C refrigerant: not supported\n"
         "  Oxygen sensor: complete\n"
         "  Oxygen sensor heater: complete\n"
         "  EGR / VVT system: not supported\n"
         "this drive cycle: not reported\n"
         "stored: P0148 P0700\n"
         "pending: (none)\n"
         "permanent: P0700\n"
         "P0148\tFuel Delivery Error\tengine\tpowertrain\n"
         "P0700\t(unknown - look up this code)\ttransmission\tpowertrain\n"
         "P0148\tFuel Delivery Error\ttransmission\tpowertrain\n"
         "freeze frame: not reported\n"},
        {"headers refused, a NUL before every reply", {"P0148"}, {"P0700"}, {}, {}, {.takes_headers = false, .nul_before_reply = true},
         "readiness: not reported\n"
         "stored: P0148 P0700\n"
         "pending: (none)\n"
         "permanent: (none)\n"
         "P0148\tFuel Delivery Error\t-\tpowertrain\n"
         "P0700\t(unknown - look up this code)\t-\tpowertrain\n"
         "freeze frame: not reported\n"},
        // Built before permanent codes: both modules refuse mode 0A; the
        // rest still shows. This drive cycle beside since cleared.
        {"no mode 0A", {"P0148"}, {}, {}, {0x01, 0x07, 0x65, 0x04}, {},
         "readiness: MIL off, 1 stored code, spark ignition\n"
         "  Misfire: complete\n"
         "  Fuel system: complete\n"
         "  Components: complete\n"
         "  Catalyst: complete\n"
         "  Heated catalyst: not supported\n"
         "  Evaporative system: incomplete\n"
         "  Secondary air system: not supported\n"
         "  A/C refrigerant: not supported\n"
         "  Oxygen sensor: complete\n"
         "  Oxygen sensor heater: complete\n"
         "  EGR / VVT system: not supported\n"
         "this drive cycle:\n"
         "  Misfire: complete\n"
         "  Fuel system: complete\n"
         "  Components: incomplete\n"
         "  Catalyst: complete\n"
         "  Heated catalyst: disabled this cycle\n"
         "  Evaporative system: disabled this cycle\n"
         "  Secondary air system: disabled this cycle\n"
         "  A/C refrigerant: disabled this cycle\n"
         "  Oxygen sensor: incomplete\n"
         "  Oxygen sensor heater: complete\n"
         "  EGR / VVT system: disabled this cycle\n"
         "stored: P0148\n"
         "pending: (none)\n"
         "permanent: not supported by this vehicle\n"
         "P0148\tFuel Delivery Error\tengine\tpowertrain\n"
         "freeze frame: not reported\n",
         {{"0A", {{0x7F, 0x0A, 0x11}}}, {"0141", {{0x41, 0x41, 0x00, 0x47, 0x61, 0x20}}}},
         {{"0A", {{0x7F, 0x0A, 0x12}}}}},
    };
    for (auto& c : cases) {
        c.options.closing_wait = 0.02;
        FakeEcu engine = engine_ecu(0.002), transmission = engine_ecu(0.005, "7E9");
        engine.replies = c.engine_replies;
        transmission.replies = c.transmission_replies;
        engine.codes["03"] = c.engine_stored;
        transmission.codes["03"] = c.transmission_stored;
        transmission.codes["0A"] = c.transmission_permanent;
        if (!c.engine_readiness.empty()) engine.m01[0x01] = c.engine_readiness;
        FakeVehicle car(c.options, {engine, transmission});
        Result r = Cli().run({"codes", "--port", car.path()});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

// An answer that cannot be read is an error, never "no codes".
TEST(CliCodes, UnreadableAnswerExitsOne) {
    using namespace obdcore::testing;
    FakeVehicle car(FakeVehicleOptions{.closing_wait = 0.02});
    car.adapter().on("07", Reply::raw("\x01GARBAGE\r\r>"));
    Result r = Cli().run({"codes", "--port", car.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, connected_through(car.path()) + "pending codes: unreadable answer to request 07: '\\x01GARBAGE'\n");
}

// korvane-cli log asks for the mode 01 signals together, and their values
// arrive whole.
TEST(CliLog, BatchesModeOneSignals) {
    using namespace obdcore::testing;
    TempDir d;
    FakeVehicle car(FakeVehicleOptions{.closing_wait = 0.02}, {engine_ecu(0.003)});
    Result r = Cli().run({"log", "--port", car.path(), "--profile", GENERIC, "--seconds", "1", "--out", d.file("run.csv"),
                          "RPM", "SPEED", "ECT", "MAP", "IAT", "TPS"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, connected_through(car.path()));
    auto sent = car.obd_requests();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "010C0D050B0F113"), sent.end());
    auto summary = table(r.out);
    ASSERT_EQ(summary.size(), 6u);
    const char* values[] = {"1726.0", "50", "83", "101", "28", "14.9"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_NE(summary[i][1], "0") << summary[i][0];
        EXPECT_EQ(summary[i][2], values[i]) << summary[i][0];
    }
}

// Keys named on the command line that the vehicle lacks are polled seldom
// and marked; the summary shows the last value read, though later reads
// failed.
TEST(CliLog, MarksUnsupportedKeysAndShowsTheLastValueRead) {
    using namespace obdcore::testing;
    TempDir d;
    FakeVehicle car(FakeVehicleOptions{.closing_wait = 0.02}, {engine_ecu(0.003)});  // lists no MAF (10)
    const std::string csv = d.file("run.csv");
    Cli cli;
    pid_t pid = cli.start({"log", "--port", car.path(), "--profile", GENERIC, "--out", csv, "RPM", "SPEED", "MAF"});
    auto until = std::chrono::steady_clock::now() + 10s;
    auto wait_for = [&](const std::string& row) {
        while (read_all(csv).find(row) == std::string::npos && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
    };
    wait_for(",SPEED,50\n");
    car.set_m01(0, 0x0D, {});  // speed answers without its byte from now on
    wait_for(",SPEED,\n");
    kill(pid, SIGTERM);
    Result r = cli.finish(pid);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("MAF: not supported by this vehicle"), std::string::npos) << r.err;
    auto summary = table(r.out);
    ASSERT_EQ(summary.size(), 3u);
    EXPECT_EQ(summary[0].size(), 3u);
    EXPECT_EQ(summary[1][2], "50");
    EXPECT_EQ(summary[1].size(), 3u);
    EXPECT_EQ(summary[2], (std::vector<std::string>{"MAF", "1", "--", "not supported by this vehicle"}));
}

// Monitor tests of the simulated diesel: the failing boost test first; a
// vehicle that does not answer mode 06 is an error.
TEST(CliMonitors, FailedFirstAndNoAnswerIsAnError) {
    Result r = Cli().run({"monitors", "--mock"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Boost pressure control bank 1 (engine)  [FAILED]\n"
              "  FAILED\tManufacturer test $81\t100.00\tmin 120.00\tmax 200.00\tkPa\n"
              "EGR bank 1 (engine)\n"
              "  passed\tManufacturer test $80\t16\tmin 0\tmax 32\tcounts\n");

    using namespace obdcore::testing;
    FakeVehicle car(FakeVehicleOptions{.closing_wait = 0.02});
    r = Cli().run({"monitors", "--port", car.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, connected_through(car.path()) + "monitors: the vehicle did not report monitor tests (mode 06)\n");
}

// korvane-cli info against the simulated truck, and through a real serial
// link to an adapter that answers only some of it.
TEST(CliInfo, PrintsWhatTheVehicleReports) {
    Result r = Cli().run({"info", "--mock"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, CONNECTED);
    EXPECT_EQ(r.out,
              "VIN: 1FTSW21P37EA00148\n"
              "VIN check digit: valid\n"
              "Model year: 2007\n"
              "Manufacturer: Ford, North America (WMI 1FT)\n"
              "Calibration IDs (engine): MOCK-6.0-PCM\n"
              "CVNs (engine): 5E0C71A3\n"
              "ECU name (engine): ECM-EngineControl\n"
              "In-use performance (engine): compression ignition: ignition cycles 120, general denominator 80; "
              "NMHC catalyst 10/80 (0.12); NOx / SCR catalyst 0/0; NOx adsorber 0/0; PM filter 12/80 (0.15); "
              "Exhaust gas sensor 0/0; EGR / VVT 30/80 (0.38); Boost pressure 25/80 (0.31); Fuel system 0/0\n"
              "Protocol: A6 - ISO 15765-4 CAN (11 bit ID, 500 kbaud), found automatically\n"
              "Adapter: ELM327 v1.5 (simulated)\n"
              "Supported mode 01 PIDs: 01 03 05 0C 1C 20 40 41 51\n");

    using namespace obdcore::testing;
    FakeVehicle car(FakeVehicleOptions{.protocol = "3", .closing_wait = 0.02});
    car.adapter().on("ATI", Reply::lines({"ELM327 v2.1"}));
    // Five messages on ISO 9141-2; the VIN holds a letter O, and a control
    // byte that must not reach the terminal.
    car.adapter().on("0902", Reply::lines({"49 02 01 00 00 00 31", "49 02 02 46 54 53 57", "49 02 03 32 31 50 1B",
                                  "49 02 04 37 45 41 4F", "49 02 05 30 31 34 38"}));
    r = Cli().run({"info", "--port", car.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "VIN: 1FTSW21P\\x1B7EAO0148  (unchecked: '\\x1B' at position 9, 'O' at position 13 not in the VIN "
              "alphabet (digits and capital letters but I, O and Q))\n"
              "Calibration IDs: not reported\n"
              "CVNs: not reported\n"
              "ECU name: not reported\n"
              "Protocol: A3 - ISO 9141-2 (5 baud init), found automatically\n"
              "Adapter: ELM327 v2.1\n"
              "Supported mode 01 PIDs: 01 03 04 05 06 07 0B 0C 0D 0E 0F 11 13 14 15 1C 20 21\n");

    r = Cli().run({"info", "--mock", "--clear"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "info: unknown argument --clear\n");
}

// Under a header line, one line per signal; the window in local clock time
// (ISO 8601 with the offset), or with --epoch as the file holds it.
TEST(CliReplay, SummarisesEveryChannel) {
    TempDir d;
    std::string csv = d.write("cap.csv",
                              "t,key,value\r\n1700000001.000,ICP,500\r\n1700000002.000,ICP,1.5\r\n"
                              "1700000002.000,ECT,\r\n1700000003.000,ICP,7\r\nbad,ICP,9\r\n1700000004.250,X1,2\r\n");
    const std::string summary =
        "key\tsamples\tmin\tmax\tlast\n"
        "ICP\t3\t1.5\t500.0\t7.0\n"
        "ECT\t1\t--\t--\t--\n"
        "X1\t1\t2.0\t2.0\t2.0\n"
        "6 rows read, 1 skipped as malformed, 5 samples kept\n";
    struct Case {
        const char* tz;
        std::vector<std::string> extra;
        std::string window;
    };
    for (const Case& c : {Case{"UTC", {}, "2023-11-14T22:13:21.000+00:00 to 2023-11-14T22:13:24.250+00:00"},
                          Case{"<-0330>3:30", {}, "2023-11-14T18:43:21.000-03:30 to 2023-11-14T18:43:24.250-03:30"},
                          Case{"UTC", {"--epoch"}, "1700000001.000 to 1700000004.250"}}) {
        SCOPED_TRACE(c.tz);
        ::setenv("TZ", c.tz, 1);
        std::vector<std::string> args{"replay", csv, "--profile",
                                      KORVANE_TEST_DIR "/../profiles/ford-6.0-powerstroke.json"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Result r = Cli().run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, summary + "window: " + c.window + " (3.250 s)\n");
        EXPECT_EQ(r.err, "not in the profile: X1\n");
    }
    ::unsetenv("TZ");
    Result missing = Cli().run({"replay", d.file("none.csv")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "could not open " + d.file("none.csv") + ": No such file or directory\n");
}

// Replay tells the truth about what it read: counts of the whole file (not
// of a ring), refusals with exit 1 for what is not a capture, special files
// and FIFOs refused at once, over-long lines counted and not kept.
TEST(CliReplay, HonestCountsAndRefusals) {
    TempDir d;
    std::string many = "t,key,value\n";
    for (int i = 0; i < 5000; ++i) many += std::to_string(i) + ".000,ICP," + std::to_string(i % 7) + "\n";
    const std::string fifo = d.file("fifo.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {d.write("many.csv", many), 0,
         "key\tsamples\tmin\tmax\tlast\n"
         "ICP\t5000\t0.0\t6.0\t1.0\n5000 rows read, 0 skipped as malformed, 5000 samples kept\n"
         "window: 0.000 to 4999.000 (4999.000 s)\n",
         ""},
        {d.write("noheader.csv", "7.5,RPM,700\n8.5,RPM,710\n"), 0,
         "key\tsamples\tmin\tmax\tlast\n"
         "RPM\t2\t700.0\t710.0\t710.0\n2 rows read, 0 skipped as malformed, 2 samples kept\n"
         "window: 7.500 to 8.500 (1.000 s)\n",
         ""},
        {d.write("long.csv", "t,key,value\n1.0,A,1\n2.0,A," + std::string(2'000'000, '9')), 0,
         "key\tsamples\tmin\tmax\tlast\n"
         "A\t1\t1.0\t1.0\t1.0\n2 rows read, 1 skipped as malformed, 1 samples kept\n"
         "window: 1.000 to 1.000 (0.000 s)\n",
         ""},
        {d.write("junk.csv", "t,key,value\nnot,a\n"), 0,
         "key\tsamples\tmin\tmax\tlast\n"
         "1 rows read, 1 skipped as malformed, 0 samples kept\nwindow: none\n", ""},
        {d.write("random.bin", std::string("\x7f\x45LF\x02\x01\x01\0\0\0", 10) + std::string(5000, '\xfe')), 1, "",
         d.file("random.bin") +
             " is not a capture file: its first line is neither the header \"t,key,value\" nor a row\n"},
        {fifo, 1, "", "could not open " + fifo + ": not a regular file\n"},
        {"/dev/zero", 1, "", "could not open /dev/zero: not a regular file\n"},
    };
    for (const Case& c : cases) {
        Result r = Cli().run({"replay", c.path, "--epoch"});
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.out, c.out) << c.path;
        EXPECT_EQ(r.err, c.err) << c.path;
    }
}
