// Texts from a profile or the vehicle reach the window escaped: control
// characters become visible "\xNN", '&' stays itself on menus and buttons,
// and markup shows as written.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "commands/codes_commands.hpp"
#include "commands/profile_commands.hpp"
#include "panels/table_panel.hpp"
#include "window_fixture.hpp"

using namespace window_test;

namespace {

[[maybe_unused]] auto* const qt_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

obdcore::Profile hostile_profile() {
    obdcore::Profile prof;
    prof.meta = obdcore::Json::object({{"name", obdcore::Json::string("Evil\x1b[2J <b>truck</b> & co")}});
    auto p = pid("STATE", "Mode\r\nP9999", "g\x01roup", "p\x07si");
    p.notes = "<img src=x>";
    p.states.add("3", 3, "a\x1b[2J");
    prof.pids.push_back(p);
    prof.dtcs.push_back(obdcore::Dtc("P0001", "bad\x07 sensor", "power\ttrain"));
    prof.presets = obdcore::Json::object(
        {{"p&q\x1b", obdcore::Json::array({obdcore::Json::string("STATE")})}});
    return prof;
}

class EscapingTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui::set_prompts(&prompts);
        w = std::make_unique<gui::MainWindow>(std::make_unique<app::Session>(hostile_profile()));
    }
    void TearDown() override {
        w.reset();
        gui::set_prompts(nullptr);
    }
    RecordingPrompts prompts;
    std::unique_ptr<gui::MainWindow> w;
};

TEST_F(EscapingTest, ProfileTextsShowEscapedEverywhereTheWindowShowsThem) {
    EXPECT_EQ(w->windowTitle(), "Korvane  —  Evil\\x1b[2J <b>truck</b> & co");

    QTreeWidgetItem* row = w->browser()->row("STATE");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(0), "Mode\\x0d\\x0aP9999");
    EXPECT_EQ(row->parent()->text(0), "g\\x01roup");
    // A tip that looks like markup is handed over as markup of its plain text.
    EXPECT_TRUE(row->toolTip(0).contains("&lt;img") && row->toolTip(0).contains("x&gt;"))
        << row->toolTip(0).toStdString();
    EXPECT_TRUE(row->toolTip(0).contains("p\\x07si"));

    gui::TablePanel* table = w->views()->table();
    const int r = table->row_of("STATE");
    EXPECT_EQ(table->item(r, 0)->text(), "Mode\\x0d\\x0aP9999");
    EXPECT_EQ(table->item(r, 2)->text(), "p\\x07si");

    // A listed state's text, in the browser's value column.
    w->session().captures().store().push("STATE", 1.0, obdcore::Number(3));
    w->browser()->show_values(w->session().registry(), w->session().captures().store(), w->views()->units());
    EXPECT_EQ(row->text(1), "a\\x1b[2J");

    // Menus and buttons show '&' instead of taking it as a mnemonic.
    const auto& buttons = w->connection_bar()->preset_buttons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->text(), "P&&q\\x1b");
    EXPECT_EQ(buttons[0]->accessibleName(), "P&q\\x1b");
    ASSERT_EQ(w->preset_actions().size(), 1u);
    EXPECT_EQ(w->preset_actions()[0]->text(), "Preset: P&&q\\x1b");

    w->profiles()->info();
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().text, "name: Evil\\x1b[2J <b>truck</b> & co");
}

TEST_F(EscapingTest, CodeDescriptionsSystemsAndModulesShowEscaped) {
    app::Codes codes;
    codes.set("stored", {obdcore::TroubleCode{"P0001", "7E8\x1b"}});
    auto [tree, total] = w->codes()->codes_tree(codes);
    std::unique_ptr<QTreeWidget> owned(tree);
    ASSERT_EQ(total, 1);
    QTreeWidgetItem* code = tree->topLevelItem(0)->child(0);
    EXPECT_EQ(code->text(1), "bad\\x07 sensor");
    EXPECT_EQ(code->text(2), "power\\x09train");
    EXPECT_EQ(code->text(3), "7E8\\x1b");
}

}  // namespace
