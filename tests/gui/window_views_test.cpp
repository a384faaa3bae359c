// The live views read at a glance: one axis per unit with room for the
// data, a colour per signal for the session, stale values marked, °F for
// temperatures and temperature differences, a browser whose values stay in
// view, and the live graph's time window.
#include <QAction>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>
#include <cmath>
#include <map>
#include <set>
#include <qcustomplot.h>

#include "plot/curve_colors.hpp"
#include "plot/multi_axis_plot.hpp"
#include "plot/plot_style.hpp"
#include "profile/files.hpp"
#include "widgets/gauge_grid.hpp"
#include "window_fixture.hpp"

using namespace window_test;
using obdcore::Number;

namespace {

// Twelve signals of nine units: the first eight (five units) as a truck's
// cranking preset lists them, then four more units.
obdcore::Profile views_profile() {
    obdcore::Profile prof;
    prof.meta = obdcore::Json::object({{"name", obdcore::Json::string("Views truck")}});
    struct S {
        const char* key;
        const char* name;
        const char* unit;
        double vmin, vmax;
    };
    const S specs[] = {
        {"ICP", "Injection control pressure", "psi", 0, 4000},
        {"FICM", "FICM main power", "V", 0, 60},
        {"LOGIC", "FICM logic power", "V", 0, 20},
        {"VPWR", "FICM vehicle power", "V", 0, 20},
        {"BATT", "Battery voltage", "V", 0, 20},
        {"RPM", "Engine speed", "rpm", 0, 4000},
        {"PW", "Fuel pulse width", "ms", 0, 5},
        {"EOT", "Engine oil temperature", "C", -40, 150},
        {"DIFF", "Oil - coolant temperature difference", "C diff", -20, 30},
        {"MAF", "Mass air flow", "g/s", 0, 300},
        {"LOAD", "Engine load", "%", 0, 100},
        {"SPEED", "Vehicle speed", "km/h", 0, 200},
    };
    std::vector<obdcore::Json> first8, all;
    for (const S& s : specs) {
        obdcore::Pid p = pid(s.key, s.name, "engine", s.unit);
        p.vmin = Number(s.vmin);
        p.vmax = Number(s.vmax);
        if (std::string(s.key) == "DIFF") {
            p.warn_hi = Number(8.0);
            p.redline_hi = Number(11.0);
        }
        prof.pids.push_back(p);
        all.push_back(obdcore::Json::string(s.key));
        if (first8.size() < 8) first8.push_back(obdcore::Json::string(s.key));
    }
    prof.presets = obdcore::Json::object(
        {{"cranking", obdcore::Json::array(first8)}, {"all", obdcore::Json::array(all)}});
    return prof;
}

class ViewsTest : public WindowTest {
protected:
    obdcore::Profile profile() const override { return views_profile(); }

    void push(const std::string& key, double v, double dt = 0.0) {
        session().captures().store().push(key, *session().captures().t0() + dt, Number(v));
    }
    plot::MultiAxisPlot* multi() { return views()->graph_panel()->multi_plot(); }
    QString cell(const std::string& key, int col) {
        return views()->table()->item(views()->table()->row_of(key), col)->text();
    }
};

// The value a signal's samples below take at time i.
double value_of(std::size_t signal, int i) { return 10.0 * static_cast<double>(signal + 1) + i; }

struct GraphCase {
    const char* preset;
    std::size_t count, units;
};

class GraphCases : public ViewsTest, public ::testing::WithParamInterface<GraphCase> {};

// At 1024 x 600, every curve is drawn against an axis of its own unit (or,
// when the units outnumber the axes, the shared "% of range" axis, which
// its legend entry names), reads its own values back through that axis,
// and the data area keeps at least half the graph's width, under the
// legend rather than beneath it.
TEST_P(GraphCases, EveryCurveOnItsOwnUnitsAxis) {
    const GraphCase c = GetParam();
    w->resize(1024, 600);
    pretend_connected();
    w->apply_preset(c.preset);
    ASSERT_EQ(views()->curves().size(), c.count);
    const auto keys = views()->curves().keys();
    for (int i = 0; i < 20; ++i)
        for (std::size_t s = 0; s < keys.size(); ++s) push(keys[s], value_of(s, i), i * 0.5);
    views()->refresh();
    QCustomPlot* canvas = multi()->canvas;
    canvas->replot();

    std::set<std::string> units;
    std::map<QCPAxis*, std::set<std::string>> units_on;
    for (std::size_t s = 0; s < keys.size(); ++s) {
        const plot::MultiAxisPlot::Record* r = multi()->record(keys[s]);
        const obdcore::Pid* p = session().registry().get(keys[s]);
        units.insert(r->unit);
        ASSERT_NE(r->axis, nullptr) << keys[s];
        EXPECT_EQ(r->curve->valueAxis(), r->axis);
        if (!r->percent) units_on[r->axis].insert(r->unit);
        // Its latest point, where its axis puts it, is its latest value
        // (or that value's share of the range, on the shared axis).
        const double latest = value_of(s, 19);
        const double want = r->percent ? (latest - p->vmin.to_double()) / (p->vmax.to_double() - p->vmin.to_double()) * 100
                                       : latest;
        const double drawn = r->curve->data()->at(r->curve->data()->size() - 1)->value;
        EXPECT_NEAR(drawn, want, 1e-9) << keys[s];
        EXPECT_TRUE(r->axis->range().contains(drawn)) << keys[s];
        const QString label = plot::style::full_label(r->axis);
        if (r->percent) {
            EXPECT_EQ(label, plot::MultiAxisPlot::PERCENT_LABEL) << keys[s];
            EXPECT_TRUE(r->curve->name().contains("[% of range]")) << keys[s];
        } else {
            EXPECT_TRUE(label == QString::fromStdString(r->name) || label == QString::fromStdString(r->unit))
                << keys[s] << ": " << label.toStdString();
        }
    }
    EXPECT_EQ(units.size(), c.units);
    for (const auto& [axis, on] : units_on) EXPECT_EQ(on.size(), 1u) << "an axis of one unit";
    // No two units share an axis, and there is an axis for each unit that
    // is not drawn in % of its range.
    EXPECT_EQ(units_on.size() + (units.size() > units_on.size() ? 1 : 0), 1 + multi()->right_axes().size());

    const QRect data = canvas->axisRect()->rect();
    EXPECT_GE(data.width() * 2, canvas->width()) << data.width() << " of " << canvas->width();
    EXPECT_FALSE(canvas->legend->outerRect().intersects(data));
}

INSTANTIATE_TEST_SUITE_P(Signals, GraphCases,
                         ::testing::Values(GraphCase{"cranking", 8, 5}, GraphCase{"all", 12, 9}),
                         [](const auto& info) { return std::to_string(info.param.count) + "Signals"; });

// A signal keeps its colour for the session: ticked again, or after other
// signals came and went. Eight signals at once get eight colours.
TEST_F(ViewsTest, ColourKeptAcrossUntickAndRetick) {
    pretend_connected();
    w->apply_preset("cranking");
    std::set<std::string> colours;
    for (const auto& [key, colour] : views()->curves()) colours.insert(colour);
    EXPECT_EQ(colours.size(), 8u);
    const std::string rpm = *views()->curves().find("RPM");
    untick("RPM");
    tick("MAF");  // takes a colour no plotted signal has: RPM's is free now
    EXPECT_EQ(*views()->curves().find("MAF"), rpm);
    tick("RPM");
    EXPECT_EQ(*views()->curves().find("RPM"), rpm);
    EXPECT_EQ(multi()->record("RPM")->curve->pen().color(), QColor(QString::fromStdString(rpm)));
    w->apply_preset("all");
    w->apply_preset("cranking");
    EXPECT_EQ(*views()->curves().find("RPM"), rpm);
}

// A signal no longer polled shows its last value greyed, with the time of
// that value; so does a polled one whose reads stopped coming.
TEST_F(ViewsTest, StaleValuesAreMarked) {
    pretend_connected();
    tick("RPM");
    tick("ICP");
    push("RPM", 700);
    push("ICP", 500);
    views()->refresh();
    auto grey = [](const QBrush& b) { return b.style() != Qt::NoBrush; };
    EXPECT_FALSE(grey(row("RPM")->foreground(1)));
    EXPECT_EQ(row("RPM")->toolTip(1), "700 rpm");

    untick("RPM");
    views()->refresh();
    const QString since =
        QDateTime::fromMSecsSinceEpoch(std::llround(*session().captures().t0() * 1000)).toString("HH:mm:ss");
    EXPECT_EQ(row("RPM")->text(1), "700 rpm");
    EXPECT_TRUE(grey(row("RPM")->foreground(1)));
    EXPECT_EQ(row("RPM")->toolTip(1), QString::fromUtf8("700 rpm \u2014 not polled since ") + since);
    QTableWidgetItem* cell_rpm = views()->table()->item(views()->table()->row_of("RPM"), 1);
    EXPECT_TRUE(grey(cell_rpm->foreground()));
    EXPECT_EQ(cell_rpm->toolTip(), "not polled since " + since);
    EXPECT_FALSE(grey(row("ICP")->foreground(1)));

    // ICP is polled at 2 Hz: three periods are 1.5 s.
    advance(1.2);
    views()->refresh();
    EXPECT_FALSE(grey(row("ICP")->foreground(1)));
    advance(0.6);
    views()->refresh();
    EXPECT_TRUE(grey(row("ICP")->foreground(1)));
    EXPECT_EQ(row("ICP")->toolTip(1), QString::fromUtf8("500 psi \u2014 no new value since ") + since);
    ASSERT_NE(views()->gauges()->gauge("ICP"), nullptr);
    w->set_view(gui::LiveViews::gauge_page);
    views()->refresh();
    EXPECT_TRUE(views()->gauges()->gauge("ICP")->stale());
    push("ICP", 510, 1.8);
    views()->refresh();
    EXPECT_FALSE(views()->gauges()->gauge("ICP")->stale());
    EXPECT_FALSE(grey(row("ICP")->foreground(1)));
}

// In °F a temperature converts as x × 9/5 + 32, a temperature difference
// as a difference: × 9/5 only, its range and thresholds with it.
TEST_F(ViewsTest, FahrenheitForTemperaturesAndDifferences) {
    pretend_connected();
    tick("EOT");
    tick("DIFF");
    push("EOT", 100);
    push("DIFF", 10);
    w->set_fahrenheit(true);
    EXPECT_EQ(row("EOT")->text(1), "212 F");
    EXPECT_EQ(row("DIFF")->text(1), "18 F diff");
    EXPECT_EQ(cell("DIFF", 1), "18");
    EXPECT_EQ(cell("DIFF", 2), "F diff");
    EXPECT_EQ(multi()->record("DIFF")->name, "Oil - coolant temperature difference (F diff)");
    gui::ArcGauge* g = views()->gauges()->gauge("DIFF");
    ASSERT_NE(g, nullptr);
    EXPECT_DOUBLE_EQ(g->vmin(), -36.0);
    EXPECT_DOUBLE_EQ(g->vmax(), 54.0);
    EXPECT_DOUBLE_EQ(g->zones().warn_hi->to_double(), 14.4);
    EXPECT_DOUBLE_EQ(g->zones().redline_hi->to_double(), 19.8);
    w->set_fahrenheit(false);
    EXPECT_EQ(row("DIFF")->text(1), "10 C diff");
}

// View > Time Window sets how much the live graph shows.
TEST_F(ViewsTest, TimeWindowFromTheViewMenu) {
    const auto& actions = w->actions().time_windows;
    ASSERT_EQ(actions.size(), 4u);
    QStringList texts;
    for (QAction* a : actions) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"30 s", "60 s", "5 min", "15 min"}));
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_EQ(views()->time_window(), 60.0);

    pretend_connected();
    tick("RPM");
    advance(400);
    for (int s = 0; s <= 400; s += 10) push("RPM", 700 + s, s);
    QSignalSpy changed(views(), &gui::LiveViews::time_window_changed);
    actions[2]->trigger();
    EXPECT_EQ(views()->time_window(), 300.0);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_FALSE(actions[1]->isChecked());
    QStringList labels;
    for (QLabel* l : views()->graph_panel()->findChildren<QLabel*>()) labels << l->text();
    EXPECT_TRUE(labels.contains("window: 5 min")) << labels.join(" | ").toStdString();
    const auto& pts = *multi()->record("RPM")->curve->data();
    ASSERT_GT(pts.size(), 0);
    EXPECT_NEAR(pts.constBegin()->key, 100.0, 10.0);  // the last five minutes of 400 s
    // A width set elsewhere (remembered settings) shows in the menu.
    views()->set_time_window(900);
    EXPECT_TRUE(actions[3]->isChecked());
    views()->set_time_window(42);  // not offered: the nearest is taken
    EXPECT_EQ(views()->time_window(), 30.0);
    EXPECT_TRUE(actions[0]->isChecked());
}

// The filter box keeps the signals whose name, key or group holds its text.
TEST_F(ViewsTest, FilterBoxOverTheSignals) {
    QLineEdit* box = w->browser()->filter_box();
    box->setText("fICm");
    std::vector<std::string> shown;
    for (const std::string& key : w->browser()->keys())
        if (!row(key)->isHidden()) shown.push_back(key);
    EXPECT_EQ(shown, (std::vector<std::string>{"FICM", "LOGIC", "VPWR"}));
    box->setText("no such signal");
    EXPECT_TRUE(w->browser()->tree()->topLevelItem(0)->isHidden());
    box->setText("engine");  // the group
    EXPECT_FALSE(row("SPEED")->isHidden());
    box->clear();
    EXPECT_FALSE(row("ICP")->isHidden());
}

// The generic profile, its long names and values, in a 1024 x 600 window:
// the Value column stays in view and holds its values whole.
class GenericBrowserTest : public WindowTest {
protected:
    obdcore::Profile profile() const override {
        return obdcore::load_profile(obdcore::profiles_dir() + "/generic-obd2.json");
    }
};

TEST_F(GenericBrowserTest, ValueColumnVisibleAt1024x600) {
    w->resize(1024, 600);
    pretend_connected();
    QTreeWidget* tree = w->browser()->tree();
    QCoreApplication::processEvents();
    // A value for every signal, the widest number each can show.
    for (const std::string& key : w->browser()->keys())
        session().captures().store().push(key, *session().captures().t0(), Number(-8888.88));
    views()->refresh();
    QCoreApplication::processEvents();
    const int right = tree->header()->sectionViewportPosition(1) + tree->header()->sectionSize(1);
    EXPECT_LE(right, tree->viewport()->width());
    EXPECT_GT(tree->header()->sectionSize(0), 60) << "names keep room";
    for (const std::string& key : w->browser()->keys()) {
        const QString text = row(key)->text(1);
        EXPECT_LE(tree->fontMetrics().horizontalAdvance(text), tree->header()->sectionSize(1)) << text.toStdString();
    }
}

}  // namespace
