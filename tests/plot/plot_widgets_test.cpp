#include <gtest/gtest.h>

#include <QTest>

#include <qcustomplot.h>

#include "plot/curve_colors.hpp"
#include "plot/multi_axis_plot.hpp"
#include "plot/plot_style.hpp"
#include "plot/single_plot.hpp"
#include "gui/widgets_fixture.hpp"

namespace {

using plot::MultiAxisPlot;
using plot::SinglePlot;

const char* const COLORS[] = {"#e6194B", "#4363d8", "#2e9a3c", "#d9650b", "#a64dd1", "#1a8fa6", "#b38600", "#d22fc4"};

std::vector<std::string> legend_names(QCPLegend* legend) {
    std::vector<std::string> out;
    for (int i = 0; i < legend->itemCount(); ++i) {  // cells, in order; the last row may have empty ones
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i)))
            out.push_back(item->plottable()->name().toStdString());
    }
    return out;
}

std::vector<std::string> labels(const std::vector<QCPAxis*>& axes) {
    std::vector<std::string> out;
    for (auto* ax : axes) out.push_back(plot::style::full_label(ax).toStdString());
    return out;
}

class MultiAxisPlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        widgets_test::ensure_app();
        plot = std::make_unique<plot::MultiAxisPlot>();
        plot->resize(900, 500);
        plot->show();  // laid out, so the data area has its size
    }
    // Signals named by one letter, each in a unit of its own ("a" for A)
    // unless one is given, captioned "A (a)", coloured in turn.
    void add(const std::string& keys, const std::string& unit = "") {
        for (char k : keys) {
            const std::string key(1, k);
            const std::string u = unit.empty() ? std::string(1, static_cast<char>(k - 'A' + 'a')) : unit;
            plot->add_curve(key, key + " (" + u + ")", u, COLORS[(k - 'A') % 8], plot::ValueRange{0.0, 200.0});
        }
    }
    QCPAxis* axis_of(const std::string& key) { return plot->record(key)->axis; }
    std::unique_ptr<plot::MultiAxisPlot> plot;
};

TEST_F(MultiAxisPlotTest, OneSignalOwnsTheLeftAxis) {
    add("A");
    EXPECT_EQ(plot->primary(), "A");
    EXPECT_EQ(plot::style::full_label(plot->left_axis), "A (a)");
    EXPECT_TRUE(plot->right_axes().empty());
    EXPECT_EQ(axis_of("A"), plot->left_axis);
    EXPECT_EQ(plot->canvas->xAxis->label(), "time (s)");
}

// Signals of one unit share its axis, labelled with the unit; a signal
// alone on its axis gives it its caption. Units take axes in the order of
// their first signal, the primary's on the left.
TEST_F(MultiAxisPlotTest, OneAxisPerUnit) {
    add("A", "psi");
    add("B", "V");
    add("C", "psi");
    add("D", "rpm");
    add("E", "V");
    EXPECT_EQ(plot::style::full_label(plot->left_axis), "psi");
    EXPECT_EQ(labels(plot->right_axes()), (std::vector<std::string>{"V", "D (rpm)"}));
    EXPECT_EQ(axis_of("A"), plot->left_axis);
    EXPECT_EQ(axis_of("C"), plot->left_axis);
    EXPECT_EQ(axis_of("B"), plot->right_axes()[0]);
    EXPECT_EQ(axis_of("E"), plot->right_axes()[0]);
    EXPECT_EQ(axis_of("D"), plot->right_axes()[1]);
    for (const char* k : {"A", "B", "C", "D", "E"}) {
        EXPECT_EQ(plot->record(k)->curve->valueAxis(), axis_of(k)) << k;
        EXPECT_FALSE(plot->record(k)->percent) << k;
    }
    // A shared axis speaks for no single curve: the theme's colour.
    EXPECT_EQ(plot->left_axis->tickLabelColor(), plot::style::foreground(plot->canvas));

    // Each curve reads back its own values through its axis.
    plot->set_data("A", {0, 10}, {100, 200});
    plot->set_data("C", {0, 10}, {400, 500});
    plot->set_data("D", {0, 10}, {700, 3000});
    plot->canvas->replot();
    for (const auto& [key, y] : {std::pair<const char*, double>{"A", 200}, {"C", 400}, {"D", 3000}}) {
        const QCPGraph* g = plot->record(key)->curve;
        const double px = g->valueAxis()->coordToPixel(y);
        EXPECT_NEAR(axis_of(key)->pixelToCoord(px), y, 1e-6) << key;
        EXPECT_GE(px, plot->area->top() - 1) << key;
        EXPECT_LE(px, plot->area->bottom() + 1) << key;
    }

    // Promoting D puts rpm on the left; the others keep their order.
    plot->set_primary("D");
    EXPECT_EQ(plot::style::full_label(plot->left_axis), "D (rpm)");
    EXPECT_EQ(labels(plot->right_axes()), (std::vector<std::string>{"psi", "V"}));
}

// Nine units where six axes fit: five units get axes, the other four share
// one "% of range" axis, their curves drawn in % of their ranges and marked
// so in the legend. Freed axes go back to the next unit in order.
TEST_F(MultiAxisPlotTest, UnitsBeyondTheAxesShareAPercentAxis) {
    ASSERT_EQ(plot->axes_that_fit(), plot::MultiAxisPlot::MAX_AXES);
    add("ABCDEFGHI");
    const auto right = plot->right_axes();
    ASSERT_EQ(right.size(), 5u);
    EXPECT_EQ(labels(right), (std::vector<std::string>{"B (b)", "C (c)", "D (d)", "E (e)", "% of range"}));
    for (const char* k : {"F", "G", "H", "I"}) {
        EXPECT_TRUE(plot->record(k)->percent) << k;
        EXPECT_EQ(axis_of(k), right[4]) << k;
    }
    EXPECT_EQ(legend_names(plot->legend)[5], "F (f) [% of range]");
    EXPECT_EQ(legend_names(plot->legend)[4], "E (e)");
    plot->set_data("G", {0, 1, 2}, {0, 50, 300});  // range 0..200
    const auto& pts = *plot->record("G")->curve->data();
    ASSERT_EQ(pts.size(), 3);
    EXPECT_DOUBLE_EQ(pts.at(1)->value, 25.0);
    EXPECT_DOUBLE_EQ(pts.at(2)->value, 150.0);

    plot->remove_curve("B");
    EXPECT_EQ(labels(plot->right_axes()), (std::vector<std::string>{"C (c)", "D (d)", "E (e)", "F (f)", "% of range"}));
    EXPECT_FALSE(plot->record("F")->percent);
    // F's values as given again, on its own axis.
    plot->set_data("F", {0, 1}, {7, 9});
    EXPECT_DOUBLE_EQ(plot->record("F")->curve->data()->at(1)->value, 9.0);
    plot->remove_curve("D");
    plot->remove_curve("C");
    // Six units, six axes: no shared axis any more.
    EXPECT_EQ(labels(plot->right_axes()), (std::vector<std::string>{"E (e)", "F (f)", "G (g)", "H (h)", "I (i)"}));
    for (const std::string& k : plot->order()) EXPECT_FALSE(plot->record(k)->percent) << k;
}

// A narrow graph keeps half its width for the data: fewer axes fit.
TEST_F(MultiAxisPlotTest, ANarrowGraphFitsFewerAxes) {
    add("ABCDEFG");
    plot->resize(450, 400);
    EXPECT_EQ(plot->axes_that_fit(), 4);
    EXPECT_EQ(plot->right_axes().size(), 3u);
    EXPECT_EQ(plot::style::full_label(plot->right_axes().back()), "% of range");
    plot->resize(900, 400);
    EXPECT_EQ(plot->right_axes().size(), 5u);
}

// Whatever the colour and the theme, an axis's text reads on its
// background (4.5:1); where the curve's colour does not, the text is in
// the theme's colour and the axis line in the curve's.
TEST_F(MultiAxisPlotTest, AxisTextReadsOnBothThemes) {
    for (const char* background : {"#111", "#fafafa"}) {
        plot->set_background(background);
        for (const char* colour : plot::CURVE_COLORS) {
            plot->clear();
            plot->add_curve("A", "A (a)", "a", colour);
            const QColor text = plot->left_axis->tickLabelColor();
            EXPECT_GE(plot::contrast_ratio(text.name().toStdString(), QColor(background).name().toStdString()), 4.5)
                << colour << " on " << background;
            EXPECT_EQ(plot->left_axis->labelColor(), text);
            EXPECT_TRUE(text == QColor(colour) || plot->left_axis->basePen().color() == QColor(colour))
                << colour << " on " << background;
        }
    }
}

TEST_F(MultiAxisPlotTest, PromotingAndRemovingThePrimary) {
    add("ABCD");
    plot->set_primary("C");
    EXPECT_EQ(plot::style::full_label(plot->left_axis), "C (c)");
    EXPECT_EQ(labels(plot->right_axes()), (std::vector<std::string>{"A (a)", "B (b)", "D (d)"}));
    EXPECT_EQ(legend_names(plot->legend), (std::vector<std::string>{"C (c)", "A (a)", "B (b)", "D (d)"}));

    plot->remove_curve("C");
    EXPECT_EQ(plot->primary(), "A");
    EXPECT_EQ(plot::style::full_label(plot->left_axis), "A (a)");
    EXPECT_EQ(labels(plot->right_axes()), (std::vector<std::string>{"B (b)", "D (d)"}));
    EXPECT_EQ(legend_names(plot->legend), (std::vector<std::string>{"A (a)", "B (b)", "D (d)"}));
}

TEST_F(MultiAxisPlotTest, ClickWithinEightPixelsOfALinePromotesIt) {
    add("AB");
    plot->set_data("A", {0, 10}, {0, 0});
    plot->set_data("B", {0, 10}, {5, 5});
    plot->show();
    plot->canvas->replot();
    QCPGraph* b = plot->record("B")->curve;
    const QPointF on_b = b->coordsToPixels(5, 5);

    QTest::mouseClick(plot->canvas, Qt::LeftButton, {}, (on_b + QPointF(0, 20)).toPoint());
    EXPECT_EQ(plot->primary(), "A") << "a click 20 px away is not on the line";
    QTest::mouseClick(plot->canvas, Qt::LeftButton, {}, (on_b + QPointF(0, 6)).toPoint());
    EXPECT_EQ(plot->primary(), "B");
}

TEST_F(MultiAxisPlotTest, EveryAxisScalesToItsOwnData) {
    add("AB");
    plot->set_data("A", {30, 60, 90}, {0, 5, 10});
    plot->set_data("B", {31, 61, 91}, {1000, 1500, 2000});
    plot->canvas->replot();
    EXPECT_LE(plot->left_axis->range().lower, 0);
    EXPECT_GE(plot->left_axis->range().upper, 10);
    EXPECT_LT(plot->left_axis->range().upper, 100);
    const QCPRange rb = plot->right_axes()[0]->range();
    EXPECT_LE(rb.lower, 1000);
    EXPECT_GE(rb.upper, 2000);
    EXPECT_GT(rb.lower, 500);
    EXPECT_LE(plot->canvas->xAxis->range().lower, 30);
    EXPECT_GE(plot->canvas->xAxis->range().upper, 91);
}

TEST_F(MultiAxisPlotTest, ClearLeavesAnEmptyPlotAndTheNextCurveBecomesPrimary) {
    add("ABCDEFGH");
    plot->set_primary("E");
    plot->clear();
    EXPECT_FALSE(plot->primary());
    EXPECT_TRUE(plot->right_axes().empty());
    EXPECT_EQ(plot->legend->itemCount(), 0);
    EXPECT_EQ(plot->canvas->graphCount(), 0);
    add("DA");
    EXPECT_EQ(plot->primary(), "D");
    EXPECT_EQ(labels(plot->right_axes()), (std::vector<std::string>{"A (a)"}));
}

TEST_F(MultiAxisPlotTest, UnknownAndRepeatedKeysAreIgnored) {
    add("AB");
    plot->set_data("Z", {1}, {1});
    plot->remove_curve("Z");
    plot->set_primary("Z");
    plot->add_curve("A", "other", "x", "#000000");
    EXPECT_EQ(plot->canvas->graphCount(), 2);
    EXPECT_EQ(plot->order(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(plot::style::full_label(plot->left_axis), "A (a)");
}

// The legend has a row of its own above the data area: with twelve
// signals it still covers no curve, and its entries take several columns.
template <class Plot>
void expect_legend_above_the_data(Plot& plot, QCustomPlot* qcp, double grid_opacity) {
    for (char k = 'A'; k < 'A' + 12; ++k)
        plot.add_curve(std::string(1, k), std::string(1, k) + " signal (u)", "u", COLORS[(k - 'A') % 8]);
    plot.resize(900, 500);
    plot.show();
    qcp->replot();
    const QRect data = qcp->axisRect()->rect();
    const QRect leg = qcp->legend->outerRect();
    EXPECT_FALSE(leg.intersects(data));
    EXPECT_LE(leg.bottom(), data.top());
    EXPECT_GT(qcp->legend->wrap(), 1);
    EXPECT_GT(data.height(), 500 / 2);
    EXPECT_NEAR(qcp->xAxis->grid()->pen().color().alphaF(), grid_opacity, 0.01);
    EXPECT_TRUE(qcp->xAxis->grid()->visible());
    EXPECT_TRUE(qcp->yAxis->grid()->visible());
}

TEST(PlotLook, LegendAboveTheDataAndGridOpacity) {
    widgets_test::ensure_app();
    plot::MultiAxisPlot multi;
    expect_legend_above_the_data(multi, multi.canvas, 0.2);
    plot::SinglePlot single;
    expect_legend_above_the_data(single, single.canvas, 0.25);
}

TEST(PlotLook, BackgroundCoversTheWholeWidget) {
    widgets_test::ensure_app();
    plot::MultiAxisPlot multi;
    plot::SinglePlot single;
    for (QWidget* w : {static_cast<QWidget*>(&multi), static_cast<QWidget*>(&single)}) {
        w->resize(400, 300);
        auto* plot = dynamic_cast<plot::CurvePlot*>(w);
        plot->set_background("#fafafa");
        QImage img = w->grab().toImage();
        EXPECT_EQ(QColor(img.pixel(1, 1)), QColor("#fafafa"));
        EXPECT_EQ(QColor(img.pixel(398, 298)), QColor("#fafafa"));
        plot->set_background("#111");
        img = w->grab().toImage();
        EXPECT_EQ(QColor(img.pixel(1, 1)), QColor("#111111"));
    }
}

TEST(SinglePlotTest, CurvesShareTheLeftAxisWhichTakesTheLabel) {
    widgets_test::ensure_app();
    plot::SinglePlot plot;
    plot.add_curve("A", "A (psi)", "psi", "#e6194B");
    plot.add_curve("B", "B (rpm)", "rpm", "#2e9a3c");
    EXPECT_EQ(plot.curve("A")->valueAxis(), plot.canvas->yAxis);
    EXPECT_EQ(plot.curve("B")->valueAxis(), plot.canvas->yAxis);
    EXPECT_EQ(plot.curve("B")->pen().width(), 2);
    EXPECT_EQ(plot.curve("B")->pen().color(), QColor("#2e9a3c"));
    EXPECT_EQ(legend_names(plot.canvas->legend), (std::vector<std::string>{"A (psi)", "B (rpm)"}));
    EXPECT_EQ(plot.canvas->yAxis->label(), "");
    plot.set_y_label("% of range");
    EXPECT_EQ(plot.canvas->yAxis->label(), "% of range");

    plot.set_data("A", {0, 1}, {50, 150});
    plot.canvas->replot();
    EXPECT_LE(plot.canvas->yAxis->range().lower, 50);
    EXPECT_GE(plot.canvas->yAxis->range().upper, 150);

    plot.remove_curve("A");
    plot.remove_curve("A");
    EXPECT_EQ(legend_names(plot.canvas->legend), (std::vector<std::string>{"B (rpm)"}));
    plot.clear();
    EXPECT_EQ(plot.canvas->graphCount(), 0);
    EXPECT_EQ(plot.canvas->legend->itemCount(), 0);
}

}  // namespace
