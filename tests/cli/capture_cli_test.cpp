// korvane-cli log, codes and replay, run as a program against the simulated
// truck and the shipped default profile.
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
#include "run_cli.hpp"

using namespace cli_testing;
using namespace std::chrono_literals;

namespace {

const std::string CONNECTED = "Connected (MOCK)  protocol A6  (ECU answered)\n";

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

TEST(CliLog, Errors) {
    TempDir d;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"log", "--mock"}, "log: give --out FILE\n"},
        {{"log", "--mock", "--port", "/dev/null", "--out", d.file("x.csv")}, "give either --mock or --port, not both\n"},
        {{"log", "--mock", "--out", d.file("x.csv"), "NOPE"}, "log: the profile has no signal NOPE\n"},
        {{"log", "--mock", "--seconds", "-1", "--out", d.file("x.csv")}, "--seconds needs a number of seconds, not '-1'\n"},
        {{"log", "--port", d.file("no-such-tty"), "--out", d.file("x.csv")},
         "could not open " + d.file("no-such-tty") + ": No such file or directory\n"},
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
              "stored: P0148\n"
              "pending: (none)\n"
              "permanent: (none)\n"
              "P0148\tFuel Delivery Error\tpowertrain\n");
}

// Through a real serial link to a fake adapter on a pseudo-terminal.
TEST(CliCodes, ReadsThroughTheAdapter) {
    obdcore::testing::FakeAdapter fake;
    using obdcore::testing::Reply;
    fake.otherwise([](const std::string&) { return Reply::lines({"OK"}); });
    fake.on("0100", Reply::lines({"4100BE3EB811"}));
    fake.on("ATDPN", Reply::lines({"A6"}));
    fake.on("03", Reply::lines({"43010148"}));
    fake.on("07", Reply::lines({"NO DATA"}));
    fake.on("0A", Reply::lines({"4A01C100"}));
    Result r = Cli().run({"codes", "--port", fake.path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Connected (ELM327)  protocol A6  (ECU answered)\n");
    EXPECT_EQ(r.out,
              "stored: P0148\n"
              "pending: (none)\n"
              "permanent: U0100\n"
              "P0148\tFuel Delivery Error\tpowertrain\n"
              "U0100\t(unknown - look up this code)\tpowertrain\n");
}

TEST(CliReplay, SummarisesEveryChannel) {
    TempDir d;
    std::string csv = d.write("cap.csv",
                              "t,key,value\r\n1.000,ICP,500\r\n2.000,ICP,1.5\r\n2.000,ECT,\r\n3.000,ICP,7\r\n"
                              "bad,ICP,9\r\n4.000,X1,2\r\n");
    Result r = Cli().run({"replay", csv, "--profile", KORVANE_TEST_DIR "/../profiles/ford-6.0-powerstroke.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "ICP\t3\t1.5\t500.0\t7.0\n"
              "ECT\t1\t--\t--\t--\n"
              "X1\t1\t2.0\t2.0\t2.0\n"
              "6 rows read, 1 skipped as malformed, 5 samples kept\n"
              "window: 1.000 to 4.000 (3.000 s)\n");
    EXPECT_EQ(r.err, "not in the profile: X1\n");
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
         "ICP\t5000\t0.0\t6.0\t1.0\n5000 rows read, 0 skipped as malformed, 5000 samples kept\n"
         "window: 0.000 to 4999.000 (4999.000 s)\n",
         ""},
        {d.write("noheader.csv", "7.5,RPM,700\n8.5,RPM,710\n"), 0,
         "RPM\t2\t700.0\t710.0\t710.0\n2 rows read, 0 skipped as malformed, 2 samples kept\n"
         "window: 7.500 to 8.500 (1.000 s)\n",
         ""},
        {d.write("long.csv", "t,key,value\n1.0,A,1\n2.0,A," + std::string(2'000'000, '9')), 0,
         "A\t1\t1.0\t1.0\t1.0\n2 rows read, 1 skipped as malformed, 1 samples kept\n"
         "window: 1.000 to 1.000 (0.000 s)\n",
         ""},
        {d.write("junk.csv", "t,key,value\nnot,a\n"), 0,
         "1 rows read, 1 skipped as malformed, 0 samples kept\nwindow: none\n", ""},
        {d.write("random.bin", std::string("\x7f\x45LF\x02\x01\x01\0\0\0", 10) + std::string(5000, '\xfe')), 1, "",
         d.file("random.bin") +
             " is not a capture file: its first line is neither the header \"t,key,value\" nor a row\n"},
        {fifo, 1, "", "could not open " + fifo + ": not a regular file\n"},
        {"/dev/zero", 1, "", "could not open /dev/zero: not a regular file\n"},
    };
    for (const Case& c : cases) {
        Result r = Cli().run({"replay", c.path});
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.out, c.out) << c.path;
        EXPECT_EQ(r.err, c.err) << c.path;
    }
}
