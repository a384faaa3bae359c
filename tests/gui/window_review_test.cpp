// Reviewing in the window: a replayed capture's cursor values in the legend,
// the table and the gauges; the paused live graph; pictures of the graph.
#include <QFile>
#include <QImage>
#include <QTableWidget>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include "commands/capture_commands.hpp"
#include "commands/graph_commands.hpp"
#include "widgets/arc_gauge.hpp"
#include "widgets/gauge_grid.hpp"
#include "plot/multi_axis_plot.hpp"
#include "plot/plot_navigator.hpp"
#include "window_fixture.hpp"

using namespace window_test;
using obdcore::Number;

namespace {

class ReviewTest : public WindowTest {
protected:
    // ECT at 1, 3, 5 (a failed read) and 7 s; RPM at 0 and 4 s.
    void replay_fixture() {
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("drive.csv");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("t,key,value\n1000.0,RPM,700\n1001.0,ECT,20\n1003.0,ECT,30\n1004.0,RPM,800\n1005.0,ECT,\n"
                "1007.0,ECT,90\n");
        f.close();
        const app::ReplaySummary s = session().captures().replay(path.toStdString());
        emit w->captures()->replayed(s.keys);
    }
    QString legend(const std::string& key) { return views()->graph_panel()->multi_plot()->record(key)->curve->name(); }
    QString cell(const std::string& key, int col) {
        return views()->table()->item(views()->table()->row_of(key), col)->text();
    }
    std::optional<double> gauge(const std::string& key) {
        const auto& v = views()->gauges()->gauge(key)->value();
        return v ? std::optional<double>(v->to_double()) : std::nullopt;
    }
    QTemporaryDir dir;
};

// The value at the cursor: the latest sample at or before it, none before a
// signal's first sample, none where that read failed.
TEST_F(ReviewTest, CursorValuesInTheLegendTableAndGauges) {
    replay_fixture();
    plot::PlotNavigator* nav = views()->graph_panel()->navigator();
    ASSERT_TRUE(nav->view());
    EXPECT_EQ(nav->view()->lower, 0.0);
    EXPECT_EQ(nav->view()->upper, 7.0);
    // Without a pinned cursor: the last values, extremes over the whole capture.
    EXPECT_EQ(cell("ECT", 1), "90");
    EXPECT_EQ(cell("ECT", 3), "20");
    EXPECT_EQ(cell("ECT", 4), "90");
    EXPECT_EQ(cell("RPM", 1), "800");
    EXPECT_EQ(gauge("ECT"), 90.0);
    EXPECT_EQ(legend("ECT"), "Coolant temp (C)");

    const std::tuple<double, QString, QString> cases[] = {
        {0.5, "--", "700"}, {1.0, "20", "700"}, {3.9, "30", "700"}, {4.0, "30", "800"}, {5.5, "--", "800"}, {9.0, "90", "800"},
    };
    for (const auto& [t, ect, rpm] : cases) {
        SCOPED_TRACE(t);
        nav->pin(t);
        EXPECT_EQ(legend("ECT"), "Coolant temp (C)  " + (ect == "--" ? ect : ect + " C"));
        EXPECT_EQ(legend("RPM"), "Engine speed (rpm)  " + rpm + " rpm");
        EXPECT_EQ(cell("ECT", 1), ect);
        EXPECT_EQ(cell("RPM", 1), rpm);
        EXPECT_EQ(cell("ECT", 4), "90");  // the extremes stay those of the whole capture
        EXPECT_EQ(gauge("RPM"), rpm.toDouble());
    }

    // In °F the legend, the table and the gauges convert; the pin stays.
    nav->pin(3.0);
    w->set_fahrenheit(true);
    EXPECT_EQ(legend("ECT"), "Coolant temp (F)  86 F");
    EXPECT_EQ(cell("ECT", 1), "86");
    EXPECT_EQ(cell("ECT", 4), "194");
    EXPECT_EQ(gauge("ECT"), 86.0);
    // Normalized, the legend still speaks in units and the pin survives.
    views()->set_normalized(true);
    ASSERT_TRUE(views()->graph_panel()->navigator()->pinned());
    EXPECT_EQ(*views()->graph_panel()->navigator()->pinned(), 3.0);
    EXPECT_EQ(views()->graph_panel()->navigator()->view()->upper, 7.0);

    // Letting go shows the last values again.
    views()->graph_panel()->navigator()->pin(std::nullopt);
    EXPECT_EQ(cell("ECT", 1), "194");
}

// Pause freezes the graph on the rings as they were while the table goes
// on; a pinned cursor shows its time in the Value column; unpausing returns
// to the live window. Only while connected.
TEST_F(ReviewTest, PauseFreezesTheLiveGraph) {
    QAction* pause = w->actions().pause;
    EXPECT_FALSE(pause->isEnabled());
    views()->set_paused(true);  // disconnected: refused
    EXPECT_FALSE(views()->paused());
    EXPECT_FALSE(pause->isChecked());

    pretend_connected();
    views()->start_refresh();
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_EQ(pause->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Space));
    advance(100.0);
    tick("RPM");
    const double t0 = *session().captures().t0();
    for (int s = 10; s <= 90; s += 10) session().captures().store().push("RPM", t0 + s, Number(s));
    views()->refresh();

    pause->trigger();
    ASSERT_TRUE(views()->paused());
    EXPECT_TRUE(pause->isChecked());
    plot::PlotNavigator* nav = views()->graph_panel()->navigator();
    ASSERT_TRUE(nav->view());
    EXPECT_NEAR(nav->view()->upper, 100.0, 2.0);  // the live window as it was
    EXPECT_NEAR(nav->view()->size(), gui::PLOT_WINDOW_S, 1e-6);
    QCPGraph* curve = views()->graph_panel()->multi_plot()->record("RPM")->curve;
    const int drawn = curve->dataCount();

    session().captures().store().push("RPM", t0 + 95, Number(95));
    views()->refresh();
    EXPECT_EQ(curve->dataCount(), drawn);                 // frozen
    EXPECT_EQ(cell("RPM", 1), "95");                      // the table goes on
    nav->show_all();
    EXPECT_EQ(nav->view()->lower, 10.0);                  // back to the first sample held
    nav->pin(55.0);
    views()->refresh();
    EXPECT_EQ(cell("RPM", 1), "50");                      // the pinned time's value
    EXPECT_EQ(cell("RPM", 4), "95");                      // the session's maximum

    pause->trigger();
    EXPECT_FALSE(views()->paused());
    EXPECT_FALSE(views()->graph_panel()->navigator()->view());
    views()->refresh();
    EXPECT_EQ(cell("RPM", 1), "95");
    EXPECT_DOUBLE_EQ(curve->data()->at(curve->dataCount() - 1)->value, 95.0);

    pause->trigger();
    views()->stop_refresh();  // a disconnect ends the pause
    EXPECT_FALSE(views()->paused());
    EXPECT_FALSE(pause->isEnabled());
}

// Prompts that answer the save dialog with a given name.
class SavePrompts : public RecordingPrompts {
public:
    QString answer;
    QString save_file(QWidget*, const QString&, const QString&, const QString&) override { return answer; }
};

// File > Save Graph As…: the extension picks the format; the picture is the
// graph as shown, at its size, in its theme.
TEST_F(ReviewTest, SaveGraphWritesPngSvgAndPdf) {
    replay_fixture();
    SavePrompts save;
    gui::set_prompts(&save);
    const QSize size = views()->graph_panel()->active()->plot_canvas()->size();
    const std::pair<QString, QByteArray> cases[] = {
        {"g.png", "\x89PNG\r\n\x1a\n"}, {"g.svg", "<?xml"}, {"g.PDF", "%PDF-"}, {"bare", "\x89PNG\r\n\x1a\n"}};
    for (const auto& [name, magic] : cases) {
        save.answer = dir.filePath(name);
        w->actions().save_graph->trigger();
        const QString written = name == "bare" ? save.answer + ".png" : save.answer;
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << written.toStdString();
        const QByteArray data = f.readAll();
        EXPECT_TRUE(data.startsWith(magic)) << name.toStdString();
        EXPECT_EQ(w->status_text(), "Saved graph to " + written);
    }
    const QByteArray svg = [&] {
        QFile f(dir.filePath("g.svg"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_TRUE(svg.contains("<svg"));
    const QImage png(dir.filePath("g.png"));
    EXPECT_EQ(png.size(), size);
    EXPECT_EQ(png.pixelColor(1, 1), QColor("#111"));  // the dark theme's background

    save.answer = dir.filePath("g.gif");
    w->actions().save_graph->trigger();
    ASSERT_EQ(save.shown.size(), 1u);
    EXPECT_EQ(save.shown[0].title, "Save failed");
    EXPECT_FALSE(QFile::exists(save.answer));
    gui::set_prompts(&prompts);
}

}  // namespace
