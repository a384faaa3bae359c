#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "capture.hpp"
#include "temp_dir.hpp"

using namespace obdcore;
using namespace obdcore::testing;

namespace {

const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Every channel's samples as "key t value" lines, kinds visible ("7" vs "7.0").
std::string dump(const TimeSeriesStore& s) {
    std::string out;
    for (const auto& [key, series] : s.snapshot())
        for (const auto& smp : series) out += key + " " + time_text(smp.t) + " " + value_text(smp.v) + "\n";
    return out;
}

std::string replayed(const obdcore::testing::TempDir& d, const std::string& text) {
    return dump(*replay_csv(d.write("in.csv", text), nullptr));
}

}  // namespace

TEST(CaptureText, TimeThreeDecimalsTiesToEven) {
    const std::pair<double, const char*> cases[] = {
        {1700000000.1235, "1700000000.124"},  // the binary value lies above the tie
        {1700000000.0625, "1700000000.062"},  // exact ties go to the even digit
        {1700000000.1875, "1700000000.188"},
        {0.0625, "0.062"},
        {2.0005, "2.001"},
        {0.0, "0.000"},
        {-0.0004, "-0.000"},  // rounds to zero, keeps its minus
        {-0.0005, "-0.001"},
        {-12.5, "-12.500"},
        {INF, "inf"},
        {-INF, "-inf"},
        {NaN, "nan"},
        {-NaN, "nan"},
    };
    for (const auto& [t, text] : cases) EXPECT_EQ(time_text(t), text) << t;
}

TEST(CaptureText, ValueKeepsItsKind) {
    const std::pair<std::optional<Number>, const char*> cases[] = {
        {Number(82), "82"},
        {Number(-3), "-3"},
        {Number(82.0), "82.0"},
        {Number(0.1 + 0.2), "0.30000000000000004"},
        {Number(1e-05), "1e-05"},
        {Number(1e16), "1e+16"},
        {Number(-0.0), "-0.0"},
        {Number(INF), "inf"},
        {Number(-INF), "-inf"},
        {Number(NaN), "nan"},
        {Number(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {std::nullopt, ""},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(value_text(v), text);

    // Export formats reals without temporaries; it must agree with the
    // real text form everywhere: every decimal exponent, both signs, and
    // digit strings of every length.
    std::uint64_t bits = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        bits ^= bits << 13, bits ^= bits >> 7, bits ^= bits << 17;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        ASSERT_EQ(value_text(Number(d)), real_text(d)) << bits;
    }
    for (int e = -330; e <= 310; ++e)
        for (double m : {1.0, -1.0, 1.5, 9.999999999999999, 1.2345678901234567}) {
            double d = m * std::pow(10.0, e);
            ASSERT_EQ(value_text(Number(d)), real_text(d)) << d;
        }
}

TEST(CaptureText, ParseReal) {
    const std::pair<const char*, double> good[] = {
        {"700", 700.0},      {" 8 ", 8.0},        {"\t-3.5\r", -3.5},  {"+.5", 0.5},
        {"5.", 5.0},         {"1_000.000_1", 1000.0001}, {"1e1_0", 1e10}, {"2E-3", 2e-3},
        {"1.e2", 100.0},     {"InFiNiTy", INF},   {"-inf", -INF},      {"1e400", INF},
        {"-1e400", -INF},    {"1e-400", 0.0},     {"0.000e99999", 0.0},
    };
    for (const auto& [text, want] : good) {
        auto d = parse_real(text);
        ASSERT_TRUE(d) << text;
        EXPECT_EQ(*d, want) << text;
    }
    EXPECT_TRUE(std::isnan(*parse_real("nAn")));
    EXPECT_TRUE(std::signbit(*parse_real("-1e-400")));

    const char* bad[] = {"",     "   ",    "+",   ".",     "e5",     "1e",   "1e+",    "1__0", "_1",
                         "1_",   "1_.5",   "1._5", "0x10", "nan(1)", "infin", "1 2",   "1,5",  "a,b",
                         "--1",  "12abc"};
    for (const char* text : bad) EXPECT_FALSE(parse_real(text)) << text;
}

TEST(CsvRecorder, WritesHeaderAndRowsAndGoesInertAfterClose) {
    obdcore::testing::TempDir d;
    std::string p = d.write("rec.csv", "an older file that must go\n");
    {
        CsvRecorder r(p);
        EXPECT_EQ(read_file(p), "t,key,value\n");  // the header is there at once
        r.write("ECT", 1700000000.1235, Number(82));
        r.write("ICP", 1700000000.5, Number(82.0));
        r.write("RPM", 1700000000.0, std::nullopt);
        // Each row is in the file before close.
        EXPECT_EQ(read_file(p),
                  "t,key,value\n1700000000.124,ECT,82\n1700000000.500,ICP,82.0\n1700000000.000,RPM,\n");
        r.close();
        r.write("ECT", 1.0, Number(1));
        r.close();
    }
    EXPECT_EQ(read_file(p),
              "t,key,value\n1700000000.124,ECT,82\n1700000000.500,ICP,82.0\n1700000000.000,RPM,\n");

    std::string empty = d.path("empty.csv");
    CsvRecorder(empty).close();
    EXPECT_EQ(read_file(empty), "t,key,value\n");
}

TEST(CsvRecorder, FileThatCannotBeCreatedRaises) {
    obdcore::testing::TempDir d;
    std::string p = d.path("no-such-dir/rec.csv");
    try {
        CsvRecorder r(p);
        FAIL() << "no error";
    } catch (const CaptureError& e) {
        EXPECT_EQ(std::string(e.what()), "could not create " + p + ": No such file or directory");
    }
}

// A process killed outright (SIGKILL, no destructors, no close) leaves every
// row it wrote in the file.
TEST(CsvRecorder, KilledProcessKeepsEveryRow) {
    obdcore::testing::TempDir d;
    std::string p = d.path("killed.csv");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* r = new CsvRecorder(p);
        for (int i = 0; i < 500; ++i) r->write("ICP", 1000.0 + i, Number(i));
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::string want = "t,key,value\n";
    for (int i = 0; i < 500; ++i) want += time_text(1000.0 + i) + ",ICP," + std::to_string(i) + "\n";
    EXPECT_EQ(read_file(p), want);
}

// A full disk (here a file-size limit) makes write raise; the file keeps
// only complete rows, all of which replay.
TEST(CsvRecorder, WriteFailureRaisesAndLeavesCompleteRows) {
    obdcore::testing::TempDir d;
    std::string p = d.path("full.csv");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        CsvRecorder r(p);
        for (int i = 0; i < 1000; ++i) {
            try {
                r.write("FICM_M", 1700000000.0 + i, Number(48.0 + i));
            } catch (const CaptureError& e) {
                bool ok = std::string(e.what()).find("could not write " + p + ": ") == 0;
                ::_exit(ok ? 10 : 11);
            }
        }
        ::_exit(12);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 10) << "write did not raise the expected error";
    std::string text = read_file(p);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    auto store = replay_csv(p, nullptr);
    auto series = store->channel("FICM_M").series();
    std::size_t rows = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
    ASSERT_EQ(series.size(), rows);
    ASSERT_GT(rows, 10u);
    for (std::size_t i = 0; i < rows; ++i) EXPECT_EQ(series[i].v->as_real(), 48.0 + static_cast<double>(i));
}

TEST(ExportCsv, SortsStablyByTimeChannelOrderBreaksTies) {
    obdcore::testing::TempDir d;
    // Channels in time order (what polling gives) and out of order (a
    // replayed file) must come out alike.
    TimeSeriesStore in_order, shuffled;
    for (auto* s : {&in_order, &shuffled}) {
        s->push("RPM", 1.0, std::nullopt);  // channel order: RPM, ECT, ICP
        s->push("ECT", 0.5, Number(81));
        s->push("ICP", 2.0, Number(1e-05));
    }
    in_order.push("RPM", 2.0, Number(700));
    in_order.push("ECT", 2.0, Number(82.0));
    in_order.push("ECT", 3.0, Number(83));
    shuffled.push("ECT", 3.0, Number(83));
    shuffled.push("ECT", 2.0, Number(82.0));
    shuffled.push("RPM", 2.0, Number(700));
    const std::string want =
        "t,key,value\n0.500,ECT,81\n1.000,RPM,\n2.000,RPM,700\n2.000,ECT,82.0\n2.000,ICP,1e-05\n3.000,ECT,83\n";
    for (auto* s : {&in_order, &shuffled}) {
        std::string p = d.write("out.csv", "old contents\n");
        EXPECT_EQ(export_csv(*s, p), p);
        EXPECT_EQ(read_file(p), want);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.dir), {}), 1);  // no temporary left
    }
}

TEST(ExportCsv, FailureLeavesExistingFileAndNoTemporary) {
    obdcore::testing::TempDir d;
    TimeSeriesStore s;
    s.push("RPM", 1.0, Number(1));
    std::filesystem::create_directory(d.path("taken"));
    d.write("taken/keep.txt", "x");
    EXPECT_THROW(export_csv(s, d.path("taken")), CaptureError);  // a directory sits at the path
    EXPECT_EQ(read_file(d.path("taken/keep.txt")), "x");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.dir), {}), 1);
    EXPECT_THROW(export_csv(s, d.path("missing/out.csv")), CaptureError);
}

TEST(ReplayCsv, LineEndsAndMalformedLines) {
    obdcore::testing::TempDir d;
    const std::string lf =
        "t,key,value\n"
        "1.000,RPM,700\n"
        "x,RPM,5\n"            // time not a number
        "4.000,RPM\n"          // two fields
        "\n"                   // blank
        "5.000,,7\n"           // empty key
        "3.000,ECT,a,b\n"      // value "a,b": not a number, passed over
        "3.500,ECT,   \n"      // blanks only: passed over
        "6.000,ECT, 8 \n"
        "7.000,ECT,\n"         // absent
        "1_0.5,ECT,nan\n"
        " inf ,ECT,-1e400\n"
        "9.000,ECT,82";        // no line end on the last line
    const std::string want =
        "RPM 1.000 700.0\n"
        " 5.000 7.0\n"
        "ECT 6.000 8.0\nECT 7.000 \nECT 10.500 nan\nECT inf -inf\nECT 9.000 82.0\n";
    EXPECT_EQ(replayed(d, lf), want);

    auto with_ends = [&](const std::string& end) {
        std::string out;
        for (char c : lf) out += c == '\n' ? end : std::string(1, c);
        return out;
    };
    EXPECT_EQ(replayed(d, with_ends("\r\n")), want);
    EXPECT_EQ(replayed(d, with_ends("\r")), want);
    EXPECT_EQ(replayed(d, "t,key,value\r\n\r\n1.000,A,1\r\r\n2.000,A,2"), "A 1.000 1.0\nA 2.000 2.0\n");
}

TEST(ReplayCsv, FirstLineIsAlwaysSkipped) {
    obdcore::testing::TempDir d;
    EXPECT_EQ(replayed(d, "1.000,RPM,1\n2.000,RPM,2\n"), "RPM 2.000 2.0\n");
    EXPECT_EQ(replayed(d, ""), "");
    EXPECT_EQ(replayed(d, "t,key,value"), "");
}

TEST(ReplayCsv, LongFileKeepsTheLastRowsOfADefaultStore) {
    obdcore::testing::TempDir d;
    std::string text = "t,key,value\n";
    for (int i = 0; i < 3601; ++i) text += std::to_string(i) + ".000,ICP," + std::to_string(i) + "\n";
    auto store = replay_csv(d.write("long.csv", text), std::make_shared<TimeSeriesStore>());
    auto series = store->channel("ICP").series();
    ASSERT_EQ(series.size(), 3600u);
    EXPECT_EQ(series.front().t, 1.0);
    EXPECT_EQ(store->minmax("ICP").first->as_real(), 0.0);  // the dropped row still counts
}

TEST(ReplayCsv, MissingFileRaisesAndPushesNothing) {
    obdcore::testing::TempDir d;
    auto store = std::make_shared<TimeSeriesStore>();
    EXPECT_THROW(replay_csv(d.path("nope.csv"), store), CaptureError);
    EXPECT_THROW(replay_csv(d.dir.string(), store), CaptureError);  // a directory
    EXPECT_TRUE(store->keys().empty());
}

// Recording, replaying and exporting again: integers come back as reals, a
// key holding a comma splits, NaN times sort last without upsetting the sort.
TEST(ReplayCsv, RoundTripThroughRecorderAndExport) {
    obdcore::testing::TempDir d;
    std::string rec = d.path("rec.csv");
    {
        CsvRecorder r(rec);
        r.write("RPM", 2.0, Number(700));
        r.write("A,B", 1.0, Number(1));
        r.write("ECT", 3.0, std::nullopt);
    }
    d.write("extra.csv", read_file(rec) + "nan,RPM,5\n0.000,RPM,6\n");
    auto store = replay_csv(d.path("extra.csv"), nullptr);
    EXPECT_EQ(store->keys(), (std::vector<std::string>{"RPM", "ECT"}));  // "A" got "B,1": not a number
    std::string out = export_csv(*store, d.path("out.csv"));
    EXPECT_EQ(read_file(out), "t,key,value\n0.000,RPM,6.0\n2.000,RPM,700.0\n3.000,ECT,\nnan,RPM,5.0\n");
}
