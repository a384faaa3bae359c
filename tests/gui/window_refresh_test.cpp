// The live refresh, the table, the temperature unit and the graph redraw,
// fed through the store exactly as the polling thread feeds it.
#include <QCheckBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <qcustomplot.h>

#include "widgets/gauge_grid.hpp"
#include "plot/multi_axis_plot.hpp"
#include "plot/single_plot.hpp"
#include "window_fixture.hpp"

using namespace window_test;
using obdcore::Number;

namespace {

class RefreshTest : public WindowTest {
protected:
    void push(const std::string& key, std::optional<Number> v, double dt = 0.0) {
        w->session().captures().store().push(key, *w->session().captures().t0() + dt, v);
    }
    QString cell(const std::string& key, int col) {
        return views()->table()->item(views()->table()->row_of(key), col)->text();
    }
    std::vector<std::string> table_row(const std::string& key) {
        std::vector<std::string> out;
        for (int c = 0; c < 6; ++c) out.push_back(cell(key, c).toStdString());
        return out;
    }
    QString value(const std::string& key) { return row(key)->text(1); }
};

}  // namespace

TEST_F(RefreshTest, TableHasOneReadOnlyRowPerSignalInProfileOrder) {
    ASSERT_EQ(w->views()->table()->rowCount(), 7);
    ASSERT_EQ(w->views()->table()->columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < 6; ++c) headers << w->views()->table()->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Signal", "Value", "Unit", "Min", "Max", "Conf"}));
    EXPECT_EQ(w->views()->table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(w->views()->table()->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(w->views()->table()->row_of("ECT"), 0);
    EXPECT_EQ(w->views()->table()->row_of("VOLT"), 6);
    EXPECT_EQ(table_row("ICP"), (std::vector<std::string>{"Injection control pressure", "--", "psi", "--", "--", "doc"}));
}

TEST_F(RefreshTest, ValuesMinMaxAndNumberTexts) {
    pretend_connected();
    push("ICP", Number(82.0));
    push("ICP", Number(1234567));
    push("RAW", Number(0.00001));
    push("VOLT", Number(999999.5));
    push("BOOST", Number(-0.0));
    w->views()->refresh();
    EXPECT_EQ(value("ICP"), "1.23457e+06 psi");
    EXPECT_EQ(table_row("ICP")[1], "1.23457e+06");
    EXPECT_EQ(table_row("ICP")[3], "82");
    EXPECT_EQ(table_row("ICP")[4], "1.23457e+06");
    EXPECT_EQ(value("RAW"), "1e-05");  // empty unit: no trailing space
    EXPECT_EQ(value("VOLT"), "1e+06 V");
    EXPECT_EQ(value("BOOST"), "-0 psi");
    EXPECT_EQ(value("RPM"), "--");  // no channel at all
    EXPECT_EQ(table_row("RPM")[1], "--");
}

// A listed value of an enumerated signal shows as its text in the browser,
// the table and the gauge; other values show as numbers.
TEST_F(RefreshTest, EnumeratedValuesShowTheirTexts) {
    pretend_connected();
    tick("RAW");
    w->set_view(2);
    push("RAW", Number(7));
    push("RAW", Number(3.0));
    views()->refresh();
    EXPECT_EQ(value("RAW"), "Three");
    EXPECT_EQ(table_row("RAW")[1], "Three");
    EXPECT_EQ(table_row("RAW")[3], "Three");
    EXPECT_EQ(table_row("RAW")[4], "Seven");
    EXPECT_EQ(views()->gauges()->gauge("RAW")->readout(), "Three");
    push("RAW", Number(5));
    views()->refresh();
    EXPECT_EQ(value("RAW"), "5");
    EXPECT_EQ(table_row("RAW")[1], "5");
    EXPECT_EQ(views()->gauges()->gauge("RAW")->readout(), "5");
}

TEST_F(RefreshTest, FailedPollShowsDashesWhileExtremesStay) {
    pretend_connected();
    push("RPM", Number(650));
    push("RPM", Number(700));
    push("RPM", std::nullopt);
    w->views()->refresh();
    EXPECT_EQ(value("RPM"), "--");
    EXPECT_EQ(table_row("RPM"), (std::vector<std::string>{"Engine speed", "--", "rpm", "650", "700", "odd"}));
}

TEST_F(RefreshTest, FahrenheitConvertsOnlySignalsInC) {
    pretend_connected();
    w->actions().fahrenheit->trigger();
    ASSERT_TRUE(w->views()->units().fahrenheit);
    struct Case {
        double c;
        const char* f;
    };
    for (const Case& k : {Case{100, "212"}, Case{-40, "-40"}, Case{37.5, "99.5"}}) {
        push("ECT", Number(k.c));
        w->views()->refresh();
        EXPECT_EQ(value("ECT"), QString(k.f) + " F");
        EXPECT_EQ(cell("ECT", 1), k.f);
    }
    EXPECT_EQ(cell("ECT", 2), "F");
    EXPECT_EQ(cell("ECT", 3), "-40");  // min and max converted, still in order
    EXPECT_EQ(cell("ECT", 4), "212");
    // "degC" is not "C": untouched.
    push("FLAT", Number(100));
    w->views()->refresh();
    EXPECT_EQ(value("FLAT"), "100 degC");
    EXPECT_EQ(cell("FLAT", 2), "degC");

    w->actions().celsius->trigger();
    EXPECT_EQ(value("ECT"), "37.5 C");
    EXPECT_EQ(cell("ECT", 2), "C");
    EXPECT_EQ(cell("ECT", 4), "100");
}

TEST_F(RefreshTest, UnitSwitchReAddsCurvesWithTheirColoursAndConvertsGauges) {
    pretend_connected();
    w->apply_preset("crank");
    const auto colours_before = w->views()->curves();
    w->set_fahrenheit(true);
    EXPECT_EQ(w->views()->curves().keys(), colours_before.keys());
    EXPECT_EQ(*w->views()->curves().find("ECT"), *colours_before.find("ECT"));
    EXPECT_EQ(w->views()->graph_panel()->multi_plot()->record("ECT")->name, "Coolant temp (F)");
    EXPECT_EQ(w->views()->graph_panel()->multi_plot()->primary(), std::optional<std::string>("ECT"));
    gui::ArcGauge* g = w->views()->gauges()->gauge("ECT");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->unit(), "F");
    EXPECT_DOUBLE_EQ(g->vmin(), -40.0);
    EXPECT_DOUBLE_EQ(g->vmax(), 302.0);
    ASSERT_TRUE(g->zones().warn_hi);
    EXPECT_DOUBLE_EQ(g->zones().warn_hi->to_double(), 221.0);
    EXPECT_EQ(w->views()->gauges()->gauge("ICP")->unit(), "psi");

    // The unit already in force changes nothing, not even the curves.
    w->views()->graph_panel()->multi_plot()->set_primary("RPM");
    w->set_fahrenheit(true);
    EXPECT_EQ(w->views()->graph_panel()->multi_plot()->primary(), std::optional<std::string>("RPM"));
}

TEST_F(RefreshTest, DisconnectBlanksTheBrowserAndKeepsTheTable) {
    connect_fake();
    push("BOOST", Number(540));  // not polled, so the fake adapter leaves it alone
    w->views()->refresh();
    ASSERT_EQ(value("BOOST"), "540 psi");
    w->disconnect_session();
    EXPECT_EQ(value("BOOST"), "--");
    EXPECT_EQ(cell("BOOST", 1), "540");
    EXPECT_EQ(cell("BOOST", 4), "540");
    // A unit switch while disconnected shows the kept values in the new unit.
    push("ECT", Number(100));
    pretend_connected();
    w->views()->refresh();
    session().stop();
    w->set_fahrenheit(true);
    EXPECT_EQ(cell("ECT", 1), "212");
    EXPECT_EQ(cell("ECT", 2), "F");
    EXPECT_EQ(cell("BOOST", 1), "540");
}

TEST_F(RefreshTest, GaugePageIsFedAndTheGraphIsNot) {
    pretend_connected();
    w->apply_preset("crank");
    push("ICP", Number(200));
    push("ICP", Number(250), 1.0);
    push("ICP", Number(150), 2.0);
    w->set_view(2);
    w->views()->refresh();
    gui::ArcGauge* g = w->views()->gauges()->gauge("ICP");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->value(), std::optional<Number>(Number(150)));
    EXPECT_EQ(g->peak(), std::optional<Number>(Number(250)));
    EXPECT_EQ(w->views()->graph_panel()->multi_plot()->record("ICP")->curve->dataCount(), 0);
    w->set_view(1);  // the table page still redraws the graph
    w->views()->refresh();
    EXPECT_EQ(w->views()->graph_panel()->multi_plot()->record("ICP")->curve->dataCount(), 3);
}

TEST_F(RefreshTest, LiveGraphHoldsTheLastMinuteAndSkipsGaps) {
    pretend_connected();
    advance(95.0);  // connected 95 s ago
    tick("RPM");
    for (int s = 0; s <= 90; s += 10) push("RPM", Number(s), s);
    push("RPM", std::nullopt, 85);
    w->views()->refresh();
    QCPGraph* c = w->views()->graph_panel()->multi_plot()->record("RPM")->curve;
    ASSERT_EQ(c->dataCount(), 6);  // 40 .. 90; the absent one is skipped
    EXPECT_NEAR(c->data()->at(0)->key, 40.0, 1e-6);
    EXPECT_DOUBLE_EQ(c->data()->at(5)->value, 90.0);
    // Disconnected, a redraw draws everything held.
    session().stop();
    w->views()->redraw_graph(true);
    EXPECT_EQ(c->dataCount(), 10);
}

TEST_F(RefreshTest, NormalizedValuesArePercentOfTheRange) {
    pretend_connected();
    tick("ICP");   // range 100..300
    tick("FLAT");  // empty range: drawn at its display value
    push("ICP", Number(200));
    push("ICP", Number(400), 1.0);
    push("FLAT", Number(7), 1.0);
    w->actions().normalize->trigger();  // through the View menu
    EXPECT_TRUE(w->views()->graph_panel()->normalize_box()->isChecked());
    EXPECT_EQ(w->views()->graph_panel()->plot_stack()->currentIndex(), 1);
    EXPECT_TRUE(w->views()->graph_panel()->multi_plot()->order().empty());
    QCPGraph* icp = w->views()->graph_panel()->single_plot()->curve("ICP");
    ASSERT_NE(icp, nullptr);
    ASSERT_EQ(icp->dataCount(), 2);
    EXPECT_DOUBLE_EQ(icp->data()->at(0)->value, 50.0);
    EXPECT_DOUBLE_EQ(icp->data()->at(1)->value, 150.0);
    EXPECT_DOUBLE_EQ(w->views()->graph_panel()->single_plot()->curve("FLAT")->data()->at(0)->value, 7.0);
    EXPECT_EQ(w->views()->graph_panel()->single_plot()->canvas->yAxis->label(), "% of range");

    w->views()->graph_panel()->normalize_box()->setChecked(false);  // the box keeps the menu in step
    EXPECT_FALSE(w->actions().normalize->isChecked());
    EXPECT_EQ(w->views()->graph_panel()->plot_stack()->currentIndex(), 0);
    EXPECT_EQ(w->views()->graph_panel()->multi_plot()->order(), (std::vector<std::string>{"ICP", "FLAT"}));
    EXPECT_TRUE(w->views()->graph_panel()->single_plot()->keys().empty());
}

TEST_F(RefreshTest, PollingThatEndsOnAnErrorIsReported) {
    link->on_read = [] { throw std::runtime_error("port vanished"); };
    connect_fake();
    // The polling thread reports its end itself: no refresh is needed.
    views()->stop_refresh();
    ASSERT_TRUE(wait_until([&] { return w->status_text() == "Polling stopped: port vanished"; }));
    EXPECT_EQ(session().state(), app::State::polling_failed);
    EXPECT_EQ(bar()->connect_button()->text(), "Connect");
    // Connect again: what is left of the ended session goes first.
    link->on_read = nullptr;
    w->toggle_connect();
    wait_for_connect();
    EXPECT_EQ(session().state(), app::State::polling);
    EXPECT_TRUE(w->status_text().startsWith("Connected (ELM327)"));
    EXPECT_EQ(bar()->connect_button()->text(), "Disconnect");
}

// The link reports a change in how it sends requests while polling runs;
// the window shows it on its next refresh. Messages of the connect itself
// are already in the status line and are not shown again.
TEST_F(RefreshTest, LinkWarningsReachTheStatusBar) {
    struct Reporting : obdcore::testing::FakeLink {
        std::shared_ptr<obdcore::MessageSink> sink;
        void set_messages(std::shared_ptr<obdcore::MessageSink> s) override { sink = std::move(s); }
        bool connect() override {
            sink->message(obdcore::MessageLevel::info, "probed at connect");
            return true;
        }
    };
    auto reporting = std::make_shared<Reporting>();
    link = reporting;
    connect_fake();
    w->views()->refresh();
    EXPECT_TRUE(w->status_text().startsWith("Connected (ELM327)")) << w->status_text().toStdString();
    reporting->sink->message(obdcore::MessageLevel::warning, "one signal per request from now on");
    w->views()->refresh();
    EXPECT_EQ(w->status_text(), "one signal per request from now on");
}
