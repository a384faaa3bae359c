// Zoom, pan, Home and the cursor on both graph widgets, driven by the
// events a user makes (wheel, press, move, release, keys) on the offscreen
// platform.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <optional>

#include <qcustomplot.h>

#include "plot/multi_axis_plot.hpp"
#include "plot/plot_navigator.hpp"
#include "plot/single_plot.hpp"
#include "gui/widgets_fixture.hpp"

namespace {

using plot::PlotNavigator;

// Either widget, with a ramp y = x over 0..100 s, laid out at 900 x 500.
struct Plot {
    std::unique_ptr<QWidget> owner;
    plot::CurvePlot* plot = nullptr;
    QCustomPlot* canvas = nullptr;
    plot::PlotNavigator* nav = nullptr;

    static Plot make(bool multi) {
        widgets_test::ensure_app();
        Plot p;
        if (multi) {
            auto w = std::make_unique<plot::MultiAxisPlot>();
            p.plot = w.get();
            p.owner = std::move(w);
        } else {
            auto w = std::make_unique<plot::SinglePlot>();
            p.plot = w.get();
            p.owner = std::move(w);
        }
        p.canvas = p.plot->plot_canvas();
        p.nav = p.plot->navigator();
        p.owner->resize(900, 500);
        p.owner->show();
        p.plot->add_curve("A", "A (u)", "u", "#e6194B");
        std::vector<double> xs, ys;
        for (int i = 0; i <= 1000; ++i) {
            xs.push_back(i * 0.1);
            ys.push_back(i * 0.1);
        }
        p.plot->set_data("A", xs, ys);
        p.canvas->replot();
        return p;
    }

    double px(double t) const { return canvas->xAxis->coordToPixel(t); }
    QPointF at(double t) const { return QPointF(px(t), canvas->axisRect()->center().y()); }
    QCPRange view() const { return *nav->view(); }

    void wheel(double t, int notches) {
        QWheelEvent e(at(t), canvas->mapToGlobal(at(t)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &e);
    }
    void mouse(QEvent::Type type, const QPointF& pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, pos, canvas->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas, &e);
    }
    void drag(double from_t, double dx_px) {
        const QPointF a = at(from_t);
        mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, a + QPointF(dx_px / 2, 0), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, a + QPointF(dx_px, 0), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, a + QPointF(dx_px, 0), Qt::LeftButton, Qt::NoButton);
    }
    void click(double t) {
        mouse(QEvent::MouseButtonPress, at(t), Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at(t), Qt::LeftButton, Qt::NoButton);
    }
    void key(int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(canvas, &e);
    }
};

class Navigation : public ::testing::TestWithParam<bool> {};

// The time axis moves exactly as asked, and the value axis fits the data in view.
TEST_P(Navigation, WheelZoomsAroundThePointerDragPansHomeShowsAll) {
    Plot p = Plot::make(GetParam());
    // Inactive (live), the wheel and a drag leave the axis to the data.
    p.wheel(50, 1);
    p.drag(50, 100);
    EXPECT_FALSE(p.nav->view());
    EXPECT_NEAR(p.canvas->xAxis->range().lower, 0.0, 1e-9);
    EXPECT_NEAR(p.canvas->xAxis->range().upper, 100.0, 1e-9);

    p.nav->start(0, 100, 0, 100);
    p.wheel(25, 1);  // one notch in around t = 25: both ends move towards it by a fifth
    EXPECT_NEAR(p.view().lower, 5.0, 0.05);
    EXPECT_NEAR(p.view().upper, 85.0, 0.05);
    p.canvas->replot();
    EXPECT_NEAR(p.canvas->xAxis->range().lower, p.view().lower, 1e-9);
    // The value axis fits the visible ramp (5..85, with 3 % room), not 0..100.
    const QCPRange values = p.canvas->yAxis->range();
    EXPECT_NEAR(values.lower, p.view().lower - 0.03 * p.view().size(), 0.2);
    EXPECT_NEAR(values.upper, p.view().upper + 0.03 * p.view().size(), 0.2);

    // Dragging 100 pixels to the left shows what was 100 pixels to the right.
    const QCPRange before = p.view();
    const double per_px = before.size() / p.canvas->axisRect()->width();
    p.drag(50, -100);
    EXPECT_NEAR(p.view().lower, before.lower + 100 * per_px, 1e-6);
    EXPECT_NEAR(p.view().size(), before.size(), 1e-9);
    EXPECT_FALSE(p.nav->pinned());  // a drag is not a click

    // Not past the ends, not wider than everything, not narrower than the minimum.
    p.drag(50, 5000);
    EXPECT_NEAR(p.view().lower, 0.0, 1e-9);
    p.wheel(50, -20);
    EXPECT_NEAR(p.view().lower, 0.0, 1e-9);
    EXPECT_NEAR(p.view().upper, 100.0, 1e-9);
    p.wheel(50, 100);
    EXPECT_NEAR(p.view().size(), plot::PlotNavigator::MIN_SPAN_S, 1e-9);

    p.key(Qt::Key_Home);
    EXPECT_NEAR(p.view().lower, 0.0, 1e-9);
    EXPECT_NEAR(p.view().upper, 100.0, 1e-9);

    p.nav->stop();
    EXPECT_FALSE(p.nav->view());
}

// The line follows the pointer (dashed), a click pins it (solid), Escape
// lets go, and leaving the plot hides a line that is not pinned.
TEST_P(Navigation, CursorFollowsThePointerAndAClickPinsIt) {
    Plot p = Plot::make(GetParam());
    p.nav->start(0, 100, 0, 100);
    QSignalSpy moved(p.nav, &plot::PlotNavigator::cursor_moved);
    QSignalSpy pinned(p.nav, &plot::PlotNavigator::pinned_changed);

    p.mouse(QEvent::MouseMove, p.at(30), Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(p.nav->cursor());
    EXPECT_NEAR(*p.nav->cursor(), 30.0, 0.2);
    EXPECT_TRUE(p.nav->cursor_line()->visible());
    EXPECT_EQ(p.nav->cursor_line()->pen().style(), Qt::DashLine);
    EXPECT_EQ(moved.count(), 1);

    // Its label tells the time, here in seconds (no clock time known yet).
    EXPECT_TRUE(p.nav->cursor_label()->visible());
    EXPECT_EQ(p.nav->cursor_label()->text(), "+30 s");

    p.click(40);
    ASSERT_TRUE(p.nav->pinned());
    EXPECT_NEAR(*p.nav->pinned(), 40.0, 0.2);
    EXPECT_NEAR(p.nav->cursor_line()->point1->coords().x(), *p.nav->pinned(), 1e-9);
    EXPECT_EQ(p.nav->cursor_line()->pen().style(), Qt::SolidLine);
    EXPECT_EQ(pinned.count(), 1);
    // Pinned, the pointer moves on but the cursor stays.
    p.mouse(QEvent::MouseMove, p.at(70), Qt::NoButton, Qt::NoButton);
    EXPECT_NEAR(*p.nav->cursor(), 40.0, 0.2);

    p.key(Qt::Key_Escape);
    EXPECT_FALSE(p.nav->pinned());
    EXPECT_NEAR(*p.nav->cursor(), 70.0, 0.2);  // back to the pointer
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(p.canvas, &leave);
    EXPECT_FALSE(p.nav->cursor());
    EXPECT_FALSE(p.nav->cursor_line()->visible());
    EXPECT_FALSE(p.nav->cursor_label()->visible());
}

// The cursor's time: the clock time once the origin is known, and the
// seconds from it, finer the narrower the range shown.
TEST(CursorTime, ClockTimeAndSecondsFromTheStart) {
    widgets_test::ensure_app();
    const double origin = 1700000000.25;
    auto clock = [&](double x, const char* format) {
        return QDateTime::fromMSecsSinceEpoch(std::llround((origin + x) * 1000)).toString(format);
    };
    const struct {
        std::optional<double> origin;
        double x, span;
        QString text;
    } cases[] = {
        {std::nullopt, 123.456, 600, "+123 s"},
        {std::nullopt, 123.456, 60, "+123.5 s"},
        {std::nullopt, 3.14159, 5, "+3.14 s"},
        {std::nullopt, 0.5, 0.2, "+0.500 s"},
        {std::nullopt, -2, 60, "-2.0 s"},
        {origin, 123.456, 600, clock(123.456, "HH:mm:ss") + "  +123 s"},
        {origin, 3.14159, 5, clock(3.14159, "HH:mm:ss.zzz") + "  +3.14 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(plot::PlotNavigator::time_text(c.origin, c.x, c.span), c.text);

    Plot p = Plot::make(true);
    p.nav->set_origin(origin);
    p.nav->start(0, 100, 0, 100);
    p.nav->pin(25.0);
    EXPECT_EQ(p.nav->cursor_label()->text(), clock(25.0, "HH:mm:ss") + "  +25 s");
    EXPECT_TRUE(p.nav->cursor_label()->positionAlignment().testFlag(Qt::AlignLeft));
    p.nav->pin(75.0);  // right of the middle: the label on the line's left
    EXPECT_TRUE(p.nav->cursor_label()->positionAlignment().testFlag(Qt::AlignRight));
}

INSTANTIATE_TEST_SUITE_P(BothGraphs, Navigation, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "MultiAxis" : "Single"; });

// While reviewing, a click on the legend still chooses the primary signal,
// and a click on a line pins the cursor instead.
TEST(NavigationMultiAxis, LegendChoosesThePrimaryWhileReviewing) {
    Plot p = Plot::make(true);
    auto* multi = dynamic_cast<plot::MultiAxisPlot*>(p.plot);
    multi->add_curve("B", "B (v)", "v", "#4363d8");
    multi->set_data("B", {0, 100}, {50, 50});
    p.canvas->replot();
    p.nav->start(0, 100, 0, 100);
    p.click(50);  // on both lines
    EXPECT_EQ(multi->primary(), "A");
    EXPECT_TRUE(p.nav->pinned());
    p.canvas->replot();
    // B's legend entry: the second item.
    const QRect entry = multi->legend->item(1)->outerRect();
    p.mouse(QEvent::MouseButtonPress, entry.center(), Qt::LeftButton, Qt::LeftButton);
    p.mouse(QEvent::MouseButtonRelease, entry.center(), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(multi->primary(), "B");
}

}  // namespace
