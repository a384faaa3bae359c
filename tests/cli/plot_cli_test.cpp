// korvane-cli plot: a capture drawn to a picture without a screen.
#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <filesystem>

#include "run_cli.hpp"

using namespace cli_testing;

namespace {

// RPM flat at 700 for the first ten seconds; ICP only after twenty. With
// the shipped default profile both are known signals.
std::string fixture(const TempDir& d) {
    std::string text = "t,key,value\n";
    for (int i = 0; i <= 100; ++i) text += std::to_string(1700000000 + i * 0.1) + ",RPM,700\n";
    for (int i = 0; i <= 100; ++i) text += std::to_string(1700000020 + i * 0.1) + ",ICP," + std::to_string(500 + i) + "\n";
    return d.write("drive.csv", text);
}

// Rows of column x whose pixel is exactly `c`.
std::vector<int> rows_of(const QImage& img, int x, const QColor& c) {
    std::vector<int> out;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixelColor(x, y) == c) out.push_back(y);
    return out;
}

}  // namespace

// The picture has the asked size; the first signal's curve is drawn in the
// first curve colour across the middle of the graph (a flat line sits
// mid-axis); a signal outside --to is not drawn at all.
TEST(CliPlot, DrawsTheCaptureToAPicture) {
    TempDir d;
    const std::string csv = fixture(d);
    const std::string png = d.file("drive.png");
    Result r = Cli().run({"plot", csv, "--out", png, "--to", "10", "--size", "800x500", "RPM", "ICP"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + png + " (800x500, 2 signals)\n");
    EXPECT_EQ(r.err, "");
    const QImage img(QString::fromStdString(png));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(800, 500));
    const QColor rpm("#e6194B"), icp("#4363d8");
    const std::vector<int> ys = rows_of(img, 400, rpm);
    ASSERT_FALSE(ys.empty());
    for (int y : ys) {
        EXPECT_GT(y, 500 * 0.3);
        EXPECT_LT(y, 500 * 0.7);
    }
    EXPECT_TRUE(rows_of(img, 400, icp).empty());
    EXPECT_EQ(img.pixelColor(2, 2), QColor("#111"));  // the window's dark background

    // The whole capture, light, as SVG and PDF; the extension decides.
    for (const char* name : {"d.svg", "d.pdf"}) {
        Result v = Cli().run({"plot", csv, "--out", d.file(name), "--light"});
        EXPECT_EQ(v.status, 0) << v.err;
        const std::string text = read_all(d.file(name));
        EXPECT_EQ(text.substr(0, 5), std::string(name) == "d.svg" ? "<?xml" : "%PDF-");
    }
}

TEST(CliPlot, Errors) {
    TempDir d;
    const std::string csv = fixture(d);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"plot", csv}, "plot: give --out FILE (.png, .svg or .pdf)\n"},
        {{"plot", "--out", d.file("x.png")}, "plot: give a capture file\n"},
        {{"plot", csv, "--out", d.file("x.png"), "NOPE"}, "plot: the capture has no signal NOPE\n"},
        {{"plot", csv, "--out", d.file("x.png"), "--from", "5", "--to", "5"}, "plot: --from must come before --to\n"},
        {{"plot", csv, "--out", d.file("x.png"), "--size", "10x10"},
         "--size needs WIDTHxHEIGHT between 200x150 and 8000x8000 (at most 64 megapixels), not '10x10'\n"},
        // 1.6 GB and many seconds of drawing: refused before any is done.
        {{"plot", csv, "--out", d.file("x.png"), "--size", "10000x10000"},
         "--size needs WIDTHxHEIGHT between 200x150 and 8000x8000 (at most 64 megapixels), not '10000x10000'\n"},
        {{"plot", csv, "--out", d.file("x.png"), "--size", "8000x8001"},
         "--size needs WIDTHxHEIGHT between 200x150 and 8000x8000 (at most 64 megapixels), not '8000x8001'\n"},
        // A range with nothing in it is an error naming what the capture holds,
        // not an empty picture: past its end, and in the gap between RPM
        // (0-10 s) and ICP (20-30 s).
        {{"plot", csv, "--out", d.file("x.png"), "--from", "100", "--to", "200"},
         "plot: no values between 100 s and 200 s; the capture spans 0 to 30 s\n"},
        {{"plot", csv, "--out", d.file("x.png"), "--from", "100"},
         "plot: no values after 100 s; the capture spans 0 to 30 s\n"},
        {{"plot", csv, "--out", d.file("x.png"), "--from", "12.5", "--to", "18"},
         "plot: no values between 12.5 s and 18 s; the capture spans 0 to 30 s\n"},
        {{"plot", csv, "--out", d.file("x.gif")},
         "could not save " + d.file("x.gif") + ": give the file name the extension .png, .svg or .pdf\n"},
        {{"plot", d.file("none.csv"), "--out", d.file("x.png")},
         "could not open " + d.file("none.csv") + ": No such file or directory\n"},
    };
    for (const auto& [args, err] : cases) {
        Result r = Cli().run(args);
        EXPECT_EQ(r.status, 1) << err;
        EXPECT_EQ(r.err, err);
        EXPECT_FALSE(std::filesystem::exists(d.file("x.png"))) << err;
    }
}

// More curves than a picture can tell apart are refused at once, named on
// the command line or not: the drawing would take minutes and show nothing.
TEST(CliPlot, RefusesMoreCurvesThanAPictureShows) {
    TempDir d;
    std::string text = "t,key,value\n";
    std::vector<std::string> keys;
    for (int k = 0; k < 65; ++k) keys.push_back("K" + std::to_string(k));
    for (int i = 0; i < 3; ++i)
        for (const std::string& k : keys) text += std::to_string(1700000000 + i) + "," + k + ",1\n";
    const std::string csv = d.write("wide.csv", text);
    const std::string png = d.file("wide.png");

    Result unnamed = Cli().run({"plot", csv, "--out", png});
    EXPECT_EQ(unnamed.status, 1);
    EXPECT_EQ(unnamed.err,
              "plot: the capture holds 65 signals to draw; a picture shows at most 64: name the ones to draw after "
              "the file (plot CAPTURE --out FILE KEY...)\n");
    std::vector<std::string> args{"plot", csv, "--out", png};
    args.insert(args.end(), keys.begin(), keys.end());
    Result named = Cli().run(args);
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "plot: 65 signals named; a picture shows at most 64, name fewer\n");
    EXPECT_FALSE(std::filesystem::exists(png));

    args.pop_back();  // 64 are drawn
    Result drawn = Cli().run(args);
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.out, "wrote " + png + " (1280x720, 64 signals)\n");
}

// --fahrenheit shows temperatures as the window does in °F, a temperature
// difference as one; the picture's title line names the profile, the
// capture's start and the range shown.
TEST(CliPlot, FahrenheitAndTheTitleLine) {
    TempDir d;
    std::string text = "t,key,value\n";
    for (int i = 0; i <= 20; ++i) {
        text += std::to_string(1700000000 + i) + ",ECT," + std::to_string(80 + i) + "\n";
        text += std::to_string(1700000000 + i) + ",EOT_ECT,5\n";
    }
    const std::string csv = d.write("temps.csv", text);
    const std::string svg = d.file("temps.svg");
    Result r = Cli().run({"plot", csv, "--out", svg, "--fahrenheit", "--from", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QString drawing = QString::fromStdString(read_all(svg));
    EXPECT_TRUE(drawing.contains("Engine Coolant Temperature (F)")) << "caption in F";
    EXPECT_TRUE(drawing.contains("Oil - Coolant Temperature Difference (F diff)"));
    auto clock = [](double t, const char* format) {
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t * 1000)).toString(format);
    };
    const QString title = QStringLiteral("Ford 6.0L Power Stroke  \u00b7  capture of %1  \u00b7  shown %2 to %3 (5.0 to 20.0 s)")
                              .arg(clock(1700000000, "yyyy-MM-dd HH:mm:ss"), clock(1700000005, "HH:mm:ss"),
                                   clock(1700000020, "HH:mm:ss"));
    EXPECT_TRUE(drawing.contains(title.toHtmlEscaped())) << title.toStdString();
}
