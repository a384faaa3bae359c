// Texts from a profile or the vehicle reach the window escaped: control
// characters become visible "\xNN", '&' stays itself on menus and buttons,
// and markup shows as written.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <string_view>

#include "base/escape.hpp"
#include "commands/codes_commands.hpp"
#include "commands/profile_commands.hpp"
#include "panels/table_panel.hpp"
#include "window_fixture.hpp"

using namespace window_test;

namespace {

[[maybe_unused]] auto* const qt_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The text as the one escaping function writes it.
QString esc(std::string_view text) { return QString::fromStdString(obdcore::escape_text(text)); }

bool has_control(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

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
    EXPECT_FALSE(has_control(esc("a\x1b\r\n\x07\x01\x7f")));
    EXPECT_GT(esc("a\x1b\r\n\x07\x01\x7f").size(), 7);  // shown, not dropped
    EXPECT_EQ(w->windowTitle(), "Korvane  —  " + esc("Evil\x1b[2J <b>truck</b> & co"));

    QTreeWidgetItem* row = w->browser()->row("STATE");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(0), esc("Mode\r\nP9999"));
    EXPECT_EQ(row->parent()->text(0), esc("g\x01roup"));
    // A tip that looks like markup is handed over as markup of its plain text.
    EXPECT_TRUE(row->toolTip(0).contains("&lt;img") && row->toolTip(0).contains("x&gt;"))
        << row->toolTip(0).toStdString();
    EXPECT_FALSE(has_control(row->toolTip(0)));

    gui::TablePanel* table = w->views()->table();
    const int r = table->row_of("STATE");
    EXPECT_EQ(table->item(r, 0)->text(), esc("Mode\r\nP9999"));
    EXPECT_EQ(table->item(r, 2)->text(), esc("p\x07si"));

    // A listed state's text, in the browser's value column.
    w->session().captures().store().push("STATE", 1.0, obdcore::Number(3));
    w->browser()->show_values(w->session().registry(), w->views()->live_values_now(), w->views()->units());
    EXPECT_EQ(row->text(1), esc("a\x1b[2J"));

    // Menus and buttons show '&' instead of taking it as a mnemonic.
    const auto& buttons = w->connection_bar()->preset_buttons();
    ASSERT_EQ(buttons.size(), 1u);
    const QString preset = esc("P&q\x1b");
    EXPECT_EQ(buttons[0]->text(), QString(preset).replace("&", "&&"));
    EXPECT_EQ(buttons[0]->accessibleName(), preset);
    ASSERT_EQ(w->preset_actions().size(), 1u);
    EXPECT_EQ(w->preset_actions()[0]->text(), "Preset: " + QString(preset).replace("&", "&&"));

    w->profiles()->info();
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(QString::fromStdString(prompts.shown.back().text), "name: " + esc("Evil\x1b[2J <b>truck</b> & co"));
}

TEST_F(EscapingTest, CodeDescriptionsSystemsAndModulesShowEscaped) {
    app::Codes codes;
    codes.set("stored", {obdcore::TroubleCode{"P0001", "7E8\x1b"}});
    auto [tree, total] = w->codes()->codes_tree(codes);
    std::unique_ptr<QTreeWidget> owned(tree);
    ASSERT_EQ(total, 1);
    QTreeWidgetItem* code = tree->topLevelItem(0)->child(0);
    EXPECT_EQ(code->text(1), esc("bad\x07 sensor"));
    EXPECT_EQ(code->text(2), esc("power\ttrain"));
    EXPECT_EQ(code->text(3), esc("7E8\x1b"));
    for (int col = 1; col < 4; ++col) EXPECT_FALSE(has_control(code->text(col)));
}

}  // namespace
