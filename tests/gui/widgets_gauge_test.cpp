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

TEST(GaugeText, TickLabelsFollowTheSpan) {
    widgets_test::ensure_app();
    const struct {
        double vmin, vmax;
        std::vector<std::string> labels;
    } cases[] = {
        {0, 100, {"0", "17", "33", "50", "67", "83", "100"}},
        {10, 16, {"10.0", "11.0", "12.0", "13.0", "14.0", "15.0", "16.0"}},
        {0, 1, {"0", "0.166667", "0.333333", "0.5", "0.666667", "0.833333", "1"}},
        {0, 50, {"0", "8", "17", "25", "33", "42", "50"}},
        {-40, 302, {"-40", "17", "74", "131", "188", "245", "302"}},  // -40..150 C shown in F
        {0, 0, {"0", "0.166667", "0.333333", "0.5", "0.666667", "0.833333", "1"}},  // empty range: 0..1
        {100, 0, {"100", "83", "67", "50", "33", "17", "0"}},
    };
    for (const auto& c : cases) {
        ArcGauge g("X", "", Number(c.vmin), Number(c.vmax));
        std::vector<std::string> got;
        for (int i = 0; i < 7; ++i) got.push_back(g.label(i));
        EXPECT_EQ(got, c.labels) << c.vmin << ".." << c.vmax;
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
    EXPECT_EQ(peak_pixel(Number(55), Number(55.0)), QColor("#0c0c0c"));  // equal across kinds: no mark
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
