#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "capture/export.hpp"
#include "capture/recorder.hpp"
#include "capture/replay.hpp"
#include "capture_fixture.hpp"

using namespace obdcore;
using namespace obdcore::testing;

TEST(ReplayCsv, LineEndsAndMalformedLines) {
    TempDir d;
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
        " inf ,ECT,-1e400\n"  // a time that is not finite
        "nan,ECT,1\n"
        "9.000,ECT,-1e400";    // no line end on the last line
    const std::string want =
        "RPM 1.000 700.0\n"
        " 5.000 7.0\n"
        "ECT 6.000 8.0\nECT 7.000 \nECT 10.500 nan\nECT 9.000 -inf\n";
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

// What a read reports: rows read, malformed rows skipped, the kept window;
// and which first lines make a file a capture.
TEST(ReplayCsv, CountsAndTheFirstLine) {
    TempDir d;
    struct Case {
        const char* what;
        std::string text;
        std::size_t rows, skipped;
        std::optional<double> first, last;
        std::string kept;  // the store's dump
    };
    const Case cases[] = {
        {"header only", "t,key,value", 0, 0, {}, {}, ""},
        {"header with a byte-order mark", "\xEF\xBB\xBFt,key,value\n1.0,A,1\n", 1, 0, 1.0, 1.0, "A 1.000 1.0\n"},
        {"no header: the first row is kept", "1.000,RPM,1\n2.000,RPM,2\n", 2, 0, 1.0, 2.0,
         "RPM 1.000 1.0\nRPM 2.000 2.0\n"},
        {"blank lines are not rows", "t,key,value\n\n\n3.0,A,\n\n", 1, 0, 3.0, 3.0, "A 3.000 \n"},
        {"malformed rows counted, window over the kept", "t,key,value\n9.0,A,1\nx,A,2\n2.0,B,z\n4.0,B,5\n1,C\n", 5, 3,
         4.0, 9.0, "A 9.000 1.0\nB 4.000 5.0\n"},
        {"a line of exactly 64 KiB is read", "t,key,value\n1.0," + std::string(MAX_LINE - 6, 'K') + ",5\n", 1, 0, 1.0,
         1.0, std::string(MAX_LINE - 6, 'K') + " 1.000 5.0\n"},
        {"one byte longer is malformed", "t,key,value\n1.0," + std::string(MAX_LINE - 5, 'K') + ",5\n2.0,B,6", 2, 1,
         2.0, 2.0, "B 2.000 6.0\n"},
        {"an unended line of 300 KiB", "t,key,value\n1.0,B,6\n" + std::string(300 * 1024, '7'), 2, 1, 1.0, 1.0,
         "B 1.000 6.0\n"},
    };
    for (const Case& c : cases) {
        ReplayCounts counts;
        auto store = replay_csv(d.write("in.csv", c.text), nullptr, &counts);
        EXPECT_EQ(counts.rows, c.rows) << c.what;
        EXPECT_EQ(counts.skipped, c.skipped) << c.what;
        EXPECT_EQ(counts.first, c.first) << c.what;
        EXPECT_EQ(counts.last, c.last) << c.what;
        EXPECT_EQ(dump(*store), c.kept) << c.what;
    }

    // Not a capture: refused, with the reason.
    const std::pair<std::string, std::string> refused[] = {
        {"", "is not a capture file: it is empty"},
        {"time,key,value\n1.0,A,1\n", "is not a capture file: its first line is neither"},
        {"\n1.0,A,1\n", "is not a capture file: its first line is neither"},
        {"\x89PNG\r\n\x1a\n\0\0", "is not a capture file: its first line is neither"},
        {std::string(MAX_LINE + 10, '1') + ",A,1\n", "is not a capture file: its first line is neither"},
    };
    for (const auto& [text, why] : refused) {
        const std::string p = d.write("bad.csv", text);
        try {
            replay_csv(p, nullptr);
            ADD_FAILURE() << "accepted: " << text.substr(0, 40);
        } catch (const CaptureError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(p + " " + why, 0), 0u) << e.what();
        }
    }
}

TEST(ReplayCsv, LongFileKeepsTheLastRowsOfADefaultStore) {
    TempDir d;
    std::string text = "t,key,value\n";
    for (int i = 0; i < 3601; ++i) text += std::to_string(i) + ".000,ICP," + std::to_string(i) + "\n";
    auto store = replay_csv(d.write("long.csv", text), std::make_shared<TimeSeriesStore>());
    auto series = store->channel("ICP").series();
    ASSERT_EQ(series.size(), 3600u);
    EXPECT_EQ(series.front().t, 1.0);
    EXPECT_EQ(store->minmax("ICP").first->as_real(), 0.0);  // the dropped row still counts
}

// Only regular files: a FIFO without a writer is refused at once instead of
// blocking in open(), a device is refused before it is read.
TEST(ReplayCsv, MissingAndSpecialFilesRaiseAndPushNothing) {
    TempDir d;
    const std::string fifo = d.file("fifo.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto store = std::make_shared<TimeSeriesStore>();
    const std::pair<std::string, std::string> cases[] = {
        {d.file("nope.csv"), "could not open " + d.file("nope.csv") + ": No such file or directory"},
        {d.path.string(), "could not open " + d.path.string() + ": not a regular file"},
        {fifo, "could not open " + fifo + ": not a regular file"},
        {"/dev/zero", "could not open /dev/zero: not a regular file"},
    };
    for (const auto& [path, message] : cases) {
        try {
            replay_csv(path, store);
            ADD_FAILURE() << path;
        } catch (const CaptureError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    EXPECT_TRUE(store->keys().empty());
}

// Recording, replaying and exporting again: integers come back as reals, a
// key holding a comma splits, a NaN time is a malformed row.
TEST(ReplayCsv, RoundTripThroughRecorderAndExport) {
    TempDir d;
    std::string rec = d.file("rec.csv");
    {
        CsvRecorder r(rec);
        r.write("RPM", 2.0, Number(700));
        r.write("A,B", 1.0, Number(1));
        r.write("ECT", 3.0, std::nullopt);
    }
    d.write("extra.csv", read_all(rec) + "nan,RPM,5\n0.000,RPM,6\n");
    auto store = replay_csv(d.file("extra.csv"), nullptr);
    EXPECT_EQ(store->keys(), (std::vector<std::string>{"RPM", "ECT"}));  // "A" got "B,1": not a number
    std::string out = export_csv(*store, d.file("out.csv"));
    EXPECT_EQ(read_all(out), "t,key,value\n0.000,RPM,6.0\n2.000,RPM,700.0\n3.000,ECT,\n");
}
