// The signal browser and the presets: groups, rows, colours, and how the
// check marks drive curves and subscriptions.
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>

#include "widgets/gauge_grid.hpp"
#include "plot/curve_colors.hpp"
#include "plot/multi_axis_plot.hpp"
#include "window_fixture.hpp"

using namespace window_test;

// Groups come in the order of their first signal in the profile; known
// group words show their captions, others their own word.
TEST_F(WindowTest, GroupsInTheOrderTheProfileFirstNamesThem) {
    std::vector<std::string> groups;
    std::vector<std::vector<std::string>> children;
    for (int i = 0; i < w->browser()->tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* g = w->browser()->tree()->topLevelItem(i);
        groups.push_back(g->text(0).toStdString());
        EXPECT_TRUE(g->font(0).bold());
        EXPECT_EQ(g->flags(), Qt::ItemIsEnabled);
        EXPECT_TRUE(g->isExpanded());
        children.emplace_back();
        for (int c = 0; c < g->childCount(); ++c) children.back().push_back(g->child(c)->text(0).toStdString());
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"Engine", "Air / Boost", "zeta", "Fuel / Injection", "alpha", "Power"}));
    EXPECT_EQ(children[0], (std::vector<std::string>{"Coolant temp", "Engine speed"}));
    EXPECT_EQ(w->browser()->tree()->headerItem()->text(0), "Signal");
    EXPECT_EQ(w->browser()->tree()->headerItem()->text(1), "Value");
}

TEST_F(WindowTest, SignalRowsCarryBadgeKeyToolTipAndFlags) {
    struct Case {
        const char* key;
        const char* caption;
    };
    for (const Case& c : {Case{"ICP", "Injection control pressure  [DOC]"}, Case{"BOOST", "Boost  [?]"},
                          Case{"ECT", "Coolant temp"}, Case{"RPM", "Engine speed"}}) {
        QTreeWidgetItem* r = row(c.key);
        EXPECT_EQ(r->text(0), c.caption);
        EXPECT_EQ(r->text(1), "--");
        EXPECT_EQ(r->data(0, Qt::UserRole).toString(), c.key);
        EXPECT_EQ(r->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        EXPECT_EQ(r->checkState(0), Qt::Unchecked);
    }
    EXPECT_EQ(row("ECT")->toolTip(0), "ECT (mode 22 1234) C  head gaskets");
    EXPECT_EQ(w->browser()->keys(), (std::vector<std::string>{"ECT", "BOOST", "RAW", "ICP", "RPM", "FLAT", "VOLT"}));
}

TEST_F(WindowTest, PresetButtonsAreCapitalisedAndMarked) {
    std::vector<std::string> captions;
    for (QPushButton* b : bar()->preset_buttons()) captions.push_back(b->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"Crank", "Boost run"}));
    // They sit after the Connect button, behind a separator.
    const auto actions = bar()->actions();
    auto at = [&](QWidget* widget) {
        for (int i = 0; i < actions.size(); ++i)
            if (bar()->widgetForAction(actions[i]) == widget) return i;
        return -1;
    };
    const int connect_at = at(bar()->connect_button());
    const int first_preset = at(bar()->preset_buttons().front());
    ASSERT_GE(connect_at, 0);
    EXPECT_GT(first_preset, connect_at + 1);
    EXPECT_TRUE(actions[connect_at + 1]->isSeparator());
}

TEST_F(WindowTest, ASignalKeepsItsColourAcrossTicks) {
    tick("RPM");
    tick("BOOST");
    EXPECT_EQ(*w->views()->curves().find("RPM"), plot::CURVE_COLORS[0]);
    // Fifteen ticks and unticks of one signal keep its colour.
    for (int i = 0; i < 15; ++i) {
        untick("BOOST");
        tick("BOOST");
        EXPECT_EQ(w->views()->curves().find("BOOST") ? *w->views()->curves().find("BOOST") : "", plot::CURVE_COLORS[1]);
    }
    // A new signal takes a colour no plotted one has.
    tick("ICP");
    EXPECT_EQ(*w->views()->curves().find("ICP"), plot::CURVE_COLORS[2]);
}

TEST_F(WindowTest, TickingWhileDisconnectedGivesCurveAndGaugeButNoPolling) {
    tick("ICP");
    EXPECT_EQ(w->views()->curves().keys(), (std::vector<std::string>{"ICP"}));
    EXPECT_EQ(w->views()->graph_panel()->multi_plot()->order(), (std::vector<std::string>{"ICP"}));
    EXPECT_EQ(w->views()->gauges()->size(), 1u);
    EXPECT_TRUE(w->session().subscribed().empty());
    untick("ICP");
    EXPECT_TRUE(w->views()->curves().empty());
    EXPECT_TRUE(w->views()->graph_panel()->multi_plot()->order().empty());
    EXPECT_EQ(w->views()->gauges()->size(), 0u);
    // A preset does nothing while disconnected.
    w->apply_preset("crank");
    EXPECT_TRUE(w->views()->curves().empty());
}

TEST_F(WindowTest, PresetsReplaceTheSelectionInProfileOrder) {
    connect_fake();
    // "crank" lists RPM, NOPE, ICP, ECT: curves come in profile order and
    // the unknown key is passed over.
    EXPECT_EQ(w->views()->curves().keys(), (std::vector<std::string>{"ECT", "ICP", "RPM"}));
    EXPECT_EQ(w->views()->graph_panel()->multi_plot()->primary(), std::optional<std::string>("ECT"));
    const std::string rpm_colour = *w->views()->curves().find("RPM");

    w->apply_preset("BOOST run");
    EXPECT_EQ(w->views()->curves().keys(), (std::vector<std::string>{"RPM", "BOOST"}));
    EXPECT_EQ(*w->views()->curves().find("RPM"), rpm_colour);  // the common signal is untouched
    EXPECT_EQ(*w->views()->curves().find("BOOST"), plot::CURVE_COLORS[0]);  // ECT's went with it
    EXPECT_EQ(w->session().subscribed(), (std::set<std::string>{"RPM", "BOOST"}));
    EXPECT_EQ(row("ECT")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(row("BOOST")->checkState(0), Qt::Checked);

    w->apply_preset("no such preset");
    EXPECT_TRUE(w->views()->curves().empty());
    EXPECT_TRUE(w->session().subscribed().empty());
}

TEST_F(WindowTest, ConnectingPollsSignalsTickedBeforehand) {
    tick("VOLT");  // not in the first preset: unticked on connect
    tick("ICP");   // in the first preset: keeps its curve and is polled
    const std::string icp_colour = *w->views()->curves().find("ICP");
    connect_fake();
    EXPECT_EQ(w->views()->curves().keys(), (std::vector<std::string>{"ICP", "ECT", "RPM"}));
    EXPECT_EQ(*w->views()->curves().find("ICP"), icp_colour);
    EXPECT_EQ(w->session().subscribed(), (std::set<std::string>{"ECT", "ICP", "RPM"}));
    // Ticking and unticking while connected subscribes and unsubscribes.
    tick("VOLT");
    EXPECT_TRUE(w->session().subscribed().count("VOLT"));
    untick("ICP");
    EXPECT_FALSE(w->session().subscribed().count("ICP"));
}

TEST(WindowNoPresets, ConnectTicksNothingAndShowsNoButtons) {
    RecordingPrompts prompts;
    gui::set_prompts(&prompts);
    auto prof = test_profile();
    prof.presets = obdcore::Json::object();
    auto session = std::make_unique<app::Session>(prof);
    auto link = std::make_shared<obdcore::testing::FakeLink>();
    session->set_link_factory([link](const std::optional<std::string>&, int) {
        return std::static_pointer_cast<obdcore::AdapterLink>(link);
    });
    gui::MainWindow w(std::move(session));
    EXPECT_TRUE(w.connection_bar()->preset_buttons().empty());
    w.toggle_connect();
    ASSERT_TRUE(wait_until([&] { return w.session().state() != app::State::connecting; }));
    ASSERT_TRUE(w.session().is_connected());
    EXPECT_TRUE(w.views()->curves().empty());
    EXPECT_TRUE(w.session().subscribed().empty());
    gui::set_prompts(nullptr);
}
