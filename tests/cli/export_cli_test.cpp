// korvane-cli export: a capture written again in the long form or as a wide
// table for spreadsheets, through a temporary file and a rename; and
// korvane-cli --version.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "run_cli.hpp"

using namespace cli_testing;

namespace {

// Local time is UTC while a test runs, so the clock column is known.
class ExportCli : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("TZ", "UTC", 1); }
    void TearDown() override { ::unsetenv("TZ"); }
    TempDir d;
};

// A row per polling round: a signal read again, or a second gone, opens the
// next row; failed and unread cells are empty; every sample lands once.
TEST_F(ExportCli, WideTableHasTheClockTimeAndAColumnPerSignal) {
    const std::string csv = d.write("cap.csv",
                                    "t,key,value\n"
                                    "1700000000.000,RPM,700\n"
                                    "1700000000.100,ECT,82\n"
                                    "1700000000.200,BOOST,\n"
                                    "1700000000.500,RPM,710\n"
                                    "1700000000.600,ECT,82.5\n"
                                    "1700000002.000,ECT,83\n"
                                    "bad,RPM,1\n");
    Result r = Cli().run({"export", csv, "--wide", d.file("wide.csv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, d.file("wide.csv") + ": wide table, 3 rows of 3 signals\n");
    EXPECT_EQ(r.err, "skipped 1 malformed rows of " + csv + "\n");
    EXPECT_EQ(read_all(d.file("wide.csv")),
              "time,RPM,ECT,BOOST\n"
              "2023-11-14 22:13:20.000,700.0,82.0,\n"
              "2023-11-14 22:13:20.500,710.0,82.5,\n"
              "2023-11-14 22:13:22.000,,83.0,\n");

    // Without --wide, the long form, in time order.
    r = Cli().run({"export", csv, d.file("long.csv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, d.file("long.csv") + ": long form, 6 samples\n");
    EXPECT_EQ(read_all(d.file("long.csv")),
              "t,key,value\n1700000000.000,RPM,700.0\n1700000000.100,ECT,82.0\n1700000000.200,BOOST,\n"
              "1700000000.500,RPM,710.0\n1700000000.600,ECT,82.5\n1700000002.000,ECT,83.0\n");
}

// Column titles a spreadsheet would run as a formula are marked as text;
// commas and quotes are quoted as CSV quotes them.
TEST_F(ExportCli, WideTableTitlesAreNeverFormulas) {
    const std::string csv = d.write("cap.csv",
                                    "t,key,value\n"
                                    "1700000000,=HYPERLINK(\"x\"),1\n"
                                    "1700000000,@SUM(A1),2\n"
                                    "1700000000,+1,3\n"
                                    "1700000000,-1,4\n");
    Result r = Cli().run({"export", csv, "--wide", d.file("wide.csv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(d.file("wide.csv")),
              "time,\"'=HYPERLINK(\"\"x\"\")\",'@SUM(A1),'+1,'-1\n"
              "2023-11-14 22:13:20.000,1.0,2.0,3.0,4.0\n");
}

// Output that is not a regular file is refused and left as it was; an
// existing file is replaced only with --force, and a failed export leaves it
// whole; bad arguments say what to give.
TEST_F(ExportCli, RefusalsAndArguments) {
    const std::string csv = d.write("cap.csv", "t,key,value\n1700000000,RPM,700\n");
    const std::string fifo = d.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string kept = d.write("kept.csv", "old\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"export", csv, "--wide", fifo}, "could not create " + fifo + ": not a regular file (a FIFO)\n"},
        {{"export", csv, d.path.string()}, "could not create " + d.path.string() + ": not a regular file (a directory)\n"},
        {{"export", csv, "--wide", d.file("no/such/dir.csv")},
         "could not create " + d.file("no/such/dir.csv") + ": No such file or directory\n"},
        {{"export", csv, kept}, "export: " + kept + " already exists (give --force to replace it)\n"},
        {{"export", d.file("none.csv"), "--wide", kept, "--force"},
         "could not open " + d.file("none.csv") + ": No such file or directory\n"},
        {{"export", csv}, "export: give a capture file and an output file\n"},
        {{"export", csv, "a.csv", "b.csv"}, "export: give one capture file and one output file\n"},
        {{"export", csv, "--tall", "a.csv"}, "export: unknown option --tall\n"},
    };
    for (const Case& c : cases) {
        Result r = Cli().run(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, c.err);
    }
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(read_all(kept), "old\n");

    // Asked to, it replaces the capture itself: it is read whole first.
    Result r = Cli().run({"export", csv, "--wide", csv, "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_all(csv), "time,RPM\n2023-11-14 22:13:20.000,700.0\n");
}

TEST(CliVersion, NamesTheProgramAndItsVersion) {
    Result r = Cli().run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("korvane-cli " KORVANE_TEST_VERSION " (built ", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

}  // namespace
