#include <gtest/gtest.h>

#include <cmath>

#include <QCoreApplication>
#include <QGridLayout>
#include <QImage>
#include <QPointer>

#include "widgets/arc_gauge.hpp"
#include "widgets/gauge_grid.hpp"
#include "widgets_fixture.hpp"

namespace {

using gui::ArcGauge;
using gui::GaugeGrid;
using gui::GaugeConfig;
using gui::GaugeZones;
using obdcore::Number;
namespace gauge = gui::gauge;

TEST(GaugeGeometry, FractionAndAngle) {
    const struct {
        double v, vmin, vmax, fraction, angle;
    } cases[] = {
        {0, 0, 100, 0.0, 225.0},
        {50, 0, 100, 0.5, 90.0},
        {100, 0, 100, 1.0, -45.0},
        {-10, 0, 100, 0.0, 225.0},   // below the range: needle at the start
        {150, 0, 100, 1.0, -45.0},   // above it: at the end
        {25, 100, 0, 0.75, 22.5},    // a reversed range runs the dial the other way
        {std::nan(""), 0, 100, 0.0, 225.0},
    };
    for (const auto& c : cases) {
        const double f = gauge::fraction(c.v, c.vmin, c.vmax);
        EXPECT_DOUBLE_EQ(f, c.fraction) << c.v;
        EXPECT_DOUBLE_EQ(gauge::angle(f), c.angle) << c.v;
    }
    EXPECT_DOUBLE_EQ(gauge::angle(-0.5), 225.0);
    EXPECT_DOUBLE_EQ(gauge::angle(2.0), -45.0);
}

TEST(GaugeGeometry, BandsInWholeSixteenthsTruncatedTowardZero) {
    const struct {
        double fa, fb;
        int start, span;
    } cases[] = {
        {0.5, 1.0, 1440, -2160},   // warn_hi 50 on 0..100, no redline
        {0.0, 0.2, 3600, -864},    // redline_lo 20
        {0.33, 1.0, 2174, -2894},  // 2174.4 and -2894.4: toward zero, not down
        {0.91, 1.0, -331, -388},   // -331.2 and -388.8
    };
    for (const auto& c : cases) {
        const auto [start, span] = gauge::band_arc(c.fa, c.fb);
        EXPECT_EQ(start, c.start) << c.fa << ".." << c.fb;
        EXPECT_EQ(span, c.span) << c.fa << ".." << c.fb;
    }
}

// Major ticks at the multiples of the smallest 1-2-5 step that leaves at
// most seven labels on the dial; the ends of a range off the step carry no
// label.
TEST(GaugeText, TickLabelsOnOneTwoFiveSteps) {
    widgets_test::ensure_app();
    const struct {
        double vmin, vmax;
        std::vector<std::string> labels;
        std::size_t minor;
    } cases[] = {
        {0, 100, {"0", "20", "40", "60", "80", "100"}, 15},
        {0, 4000, {"0", "1000", "2000", "3000", "4000"}, 16},  // not 667, 1333, 2667
        {10, 16, {"10", "11", "12", "13", "14", "15", "16"}, 24},
        {0, 1, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}, 15},  // a step of 2 in quarters
        {-40, 150, {"0", "50", "100", "150"}, 16},           // -40 is the dial's start, unlabelled
        {-40, 302, {"0", "50", "100", "150", "200", "250", "300"}, 28},  // -40..150 C shown in F
        {0, 0, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}, 15},  // empty range: 0..1
        {-20, 30, {"-20", "-10", "0", "10", "20", "30"}, 20},
        {0, 5, {"0", "1", "2", "3", "4", "5"}, 20},  // half steps would make eleven
        {100, 0, {"100", "80", "60", "40", "20", "0"}, 15},  // a reversed dial runs the other way
    };
    for (const auto& c : cases) {
        ArcGauge g("X", "", Number(c.vmin), Number(c.vmax));
        EXPECT_EQ(g.labels(), c.labels) << c.vmin << ".." << c.vmax;
        EXPECT_EQ(g.ticks().minor.size(), c.minor) << c.vmin << ".." << c.vmax;
        for (double v : g.ticks().major) EXPECT_NEAR(std::remainder(v, g.ticks().step), 0.0, 1e-9) << v;
    }
}

TEST(GaugeText, ZoneOfAValue) {
    const GaugeZones hi{Number(3000), Number(3500), std::nullopt, std::nullopt};
    const GaugeZones lo{std::nullopt, std::nullopt, Number(12.0), Number(11)};
    const struct {
        std::optional<Number> v;
        const GaugeZones& z;
        const char* zone;
    } cases[] = {
        {std::nullopt, hi, "ok"},
        {Number(2999.9), hi, "ok"},
        {Number(3000), hi, "warn"},   // bounds are inclusive
        {Number(3500.0), hi, "crit"}, // redline wins over warning
        {Number(12), lo, "warn"},
        {Number(11.0), lo, "crit"},
        {Number(12.5), lo, "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(gauge::zone(c.v, c.z), c.zone);
    EXPECT_STREQ(gauge::needle_color("ok"), "#e8e8e8");
    EXPECT_STREQ(gauge::needle_color("warn"), "#e6a23c");
    EXPECT_STREQ(gauge::needle_color("crit"), "#e6194B");
}

TEST(GaugeText, CaptionAndReadout) {
    widgets_test::ensure_app();
    ArcGauge psi("ICP", "psi", Number(0), Number(4000));
    ArcGauge bare("FICM mode", "", Number(0), Number(10));
    EXPECT_EQ(psi.caption(), "ICP  (psi)");
    EXPECT_EQ(bare.caption(), "FICM mode");
    EXPECT_EQ(psi.readout(), "--");
    psi.set_value(Number(1234567));
    EXPECT_EQ(psi.readout(), "1.23457e+06");  // the true value, though far off the dial
    EXPECT_EQ(psi.minimumSize(), QSize(172, 176));

    // A caption wider than the gauge is shortened at its end, never cut at
    // both; the whole of it is the tool tip.
    ArcGauge diff("Oil - Coolant Temperature Difference", "C diff", Number(-20), Number(30));
    diff.resize(172, 176);
    EXPECT_EQ(diff.toolTip(), "Oil - Coolant Temperature Difference  (C diff)");
    const QString shown = diff.shown_caption();
    EXPECT_TRUE(shown.startsWith("Oil - Coolant")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(psi.shown_caption(), "ICP  (psi)");
}

// Renders a mid-range value on a gauge at its minimum size (R 75, centre
// (86, 83)), where the needle points straight up, and reads the pixel
// halfway along it.
QColor needle_pixel(const std::optional<Number>& v, const GaugeZones& zones) {
    ArcGauge g("T", "C", Number(0), Number(100), zones);
    g.resize(172, 176);
    g.set_value(v);
    return QColor(g.grab().toImage().pixel(86, 83 - 35));
}

TEST(GaugePaint, NeedleFollowsTheZoneAndIsAbsentWithoutAValue) {
    widgets_test::ensure_app();
    const GaugeZones warn_at_50{Number(50), Number(90), std::nullopt, std::nullopt};
    const GaugeZones warn_at_60{Number(60), Number(90), std::nullopt, std::nullopt};
    const GaugeZones red_below_50{std::nullopt, std::nullopt, std::nullopt, Number(50.0)};
    EXPECT_EQ(needle_pixel(Number(50), warn_at_50), QColor("#e6a23c"));
    EXPECT_EQ(needle_pixel(Number(50), warn_at_60), QColor("#e8e8e8"));
    EXPECT_EQ(needle_pixel(Number(50), red_below_50), QColor("#e6194B"));
    EXPECT_EQ(needle_pixel(std::nullopt, warn_at_50), QColor("#0c0c0c"));  // bare dial face
}

// The peak mark runs from R - 3 to R - 14; read it at R - 8.
QColor peak_pixel(const Number& v, const Number& peak) {
    ArcGauge g("T", "", Number(0), Number(100));
    g.resize(172, 176);
    g.set_value(v, peak);
    const double a = gauge::angle(g.fraction(peak.to_double())) * M_PI / 180.0;
    return QColor(g.grab().toImage().pixel(static_cast<int>(86 + 67 * std::cos(a)), static_cast<int>(83 - 67 * std::sin(a))));
}

TEST(GaugePaint, PeakMarkOnlyWhereThePeakDiffersFromTheValue) {
    widgets_test::ensure_app();
    EXPECT_EQ(peak_pixel(Number(20), Number(55)), QColor("#e6c84b"));
    EXPECT_EQ(peak_pixel(Number(57), Number(57.0)), QColor("#0c0c0c"));  // equal across kinds: no mark
}

std::vector<GaugeConfig> specs(int n) {
    std::vector<GaugeConfig> out;
    for (int i = 0; i < n; ++i)
        out.push_back({"K" + std::to_string(i), "N" + std::to_string(i), "u", Number(0), Number(10), std::nullopt, {}});
    return out;
}

TEST(GaugeGridTest, RowsOfFourAndRebuildReplacesEveryGauge) {
    widgets_test::ensure_app();
    GaugeGrid grid;
    grid.rebuild(specs(9));
    ASSERT_EQ(grid.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        int row, col, rs, cs;
        grid.grid()->getItemPosition(grid.grid()->indexOf(grid.gauge("K" + std::to_string(i))), &row, &col, &rs, &cs);
        EXPECT_EQ(row, i / 4);
        EXPECT_EQ(col, i % 4);
    }
    EXPECT_EQ(grid.grid()->rowCount(), 3);
    EXPECT_EQ(grid.grid()->spacing(), 8);

    grid.set_value("K0", Number(5), Number(7));
    QPointer<ArcGauge> old = grid.gauge("K0");
    grid.rebuild(specs(8));
    EXPECT_EQ(grid.size(), 8u);
    EXPECT_EQ(grid.grid()->count(), 8);
    EXPECT_FALSE(grid.gauge("K8"));
    EXPECT_FALSE(grid.gauge("K0")->value());  // a fresh gauge reads "--"
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());

    grid.set_value("missing", Number(1));  // ignored
    grid.rebuild({});
    EXPECT_EQ(grid.size(), 0u);
}

TEST(GaugeGridTest, DarkStyleWhateverTheWindowTheme) {
    widgets_test::ensure_app();
    GaugeGrid grid;
    EXPECT_EQ(grid.styleSheet(), "QScrollArea, QWidget { background: #111; }");
    EXPECT_TRUE(grid.widgetResizable());
}

}  // namespace
