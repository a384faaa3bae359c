// korvane-cli plot: a capture drawn to a picture without a screen.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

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
    const QColor rpm("#e6194B"), icp("#3cb44b");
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
         "--size needs WIDTHxHEIGHT between 200x150 and 10000x10000, not '10x10'\n"},
        {{"plot", csv, "--out", d.file("x.gif")},
         "could not save " + d.file("x.gif") + ": give the file name the extension .png, .svg or .pdf\n"},
        {{"plot", d.file("none.csv"), "--out", d.file("x.png")},
         "could not open " + d.file("none.csv") + ": No such file or directory\n"},
    };
    for (const auto& [args, err] : cases) {
        Result r = Cli().run(args);
        EXPECT_EQ(r.status, 1) << err;
        EXPECT_EQ(r.err, err);
    }
}
