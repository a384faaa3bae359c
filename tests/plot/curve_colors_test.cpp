// The curve palette against the two graph backgrounds, by the WCAG 2
// formulas written out here, apart from the program's own.
#include <gtest/gtest.h>

#include <QColor>

#include <cmath>
#include <set>

#include "plot/curve_colors.hpp"
#include "plot/plot_style.hpp"

namespace {

double luminance(const QColor& c) {
    auto lin = [](int v8) {
        const double v = v8 / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.red()) + 0.7152 * lin(c.green()) + 0.0722 * lin(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every curve colour reads at 3:1 or better on the dark and on the light
// theme, and no two are the same.
TEST(CurveColors, ThreeToOneOnBothThemes) {
    std::set<QRgb> seen;
    for (const char* colour : plot::CURVE_COLORS) {
        const QColor c(colour);
        for (const char* theme : {"dark", "light"}) {
            const QColor background(plot::style::theme_background(theme));
            const double ratio = contrast(c, background);
            EXPECT_GE(ratio, 3.0) << colour << " on " << theme << ": " << ratio;
            EXPECT_NEAR(plot::contrast_ratio(colour, background.name().toStdString()), ratio, 0.01);
        }
        EXPECT_TRUE(seen.insert(c.rgb()).second) << colour;
    }
}

TEST(CurveColors, ANewCurveTakesTheLeastUsedColour) {
    const struct {
        std::vector<std::size_t> in_use;
        std::size_t next;
    } cases[] = {
        {{}, 0},
        {{0, 1, 2}, 3},
        {{2, 0}, 1},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(plot::least_used_color(c.in_use), c.next);
}

}  // namespace
