// The window shell: menus, connection bar, connecting and disconnecting,
// views, theme, the PID panel and closing.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "gauge_grid.hpp"
#include "multi_axis_plot.hpp"
#include "single_plot.hpp"
#include "window_fixture.hpp"

using namespace window_test;

namespace {

[[maybe_unused]] auto* const qt_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct Entry {
    const char* text;  // "sep" for a separator
    const char* tip = "";
    bool checkable = false;
    bool checked = false;
    const char* shortcut = "";
};

struct Got {
    std::string text, tip;
    bool checkable, checked;
    std::string shortcut;
};

std::vector<Got> entries_of(QMenu* m) {
    std::vector<Got> out;
    for (QAction* a : m->actions())
        out.push_back({a->isSeparator() ? "sep" : a->text().toStdString(), a->statusTip().toStdString(),
                       a->isCheckable(), a->isChecked(), a->shortcut().toString().toStdString()});
    return out;
}

// The colour of a plot's top-left corner, which only the background covers.
QColor corner(QWidget* plot) {
    plot->resize(400, 300);
    return plot->grab().toImage().pixelColor(1, 1);
}

}  // namespace

TEST_F(WindowTest, MenusHoldEveryEntryWithTipsMarksAndShortcuts) {
    const std::vector<std::pair<std::string, std::vector<Entry>>> want{
        {"&File",
         {{"New Capture", "Clear the current data buffers"},
          {"sep"},
          {"Start Recording…", "Stream samples to a CSV as they arrive"},
          {"Export Capture As… (CSV)", "Write the current in-memory buffers to a CSV"},
          {"Open Capture (Replay)…", "Load a recorded CSV and plot it (disconnect first)"},
          {"sep"},
          {"Quit", "", false, false, "Ctrl+Q"}}},
        {"&Diagnostics",
         {{"Read Codes", "Read stored / pending / permanent trouble codes"},
          {"Clear Codes…", "Erase stored codes + freeze frame (mode 04)"}}},
        {"&View",
         {{"Graph View", "", true, true},
          {"Table View", "", true, false},
          {"Gauge View", "", true, false},
          {"sep"},
          {"Show PID Panel", "", true, true},
          {"Normalize Graph (% of range)", "", true, false},
          {"sep"},
          {"Light Theme", "", true, false}}},
        {"&Units", {{"Temperature: °C", "", true, true}, {"Temperature: °F", "", true, false}}},
        {"&Help", {{"About Korvane"}, {"PID Confidence Legend"}, {"Active Profile Info"}}},
    };
    std::vector<std::string> titles;
    for (QAction* a : w->menuBar()->actions()) titles.push_back(a->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Profile", "&Diagnostics", "&View", "&Units", "&Help"}));
    EXPECT_EQ(w->menuBar()->actions()[1]->menu(), w->profm);

    for (const auto& [title, entries] : want) {
        SCOPED_TRACE(title);
        QMenu* menu = nullptr;
        for (QAction* a : w->menuBar()->actions())
            if (a->text().toStdString() == title) menu = a->menu();
        ASSERT_NE(menu, nullptr);
        const auto got = entries_of(menu);
        ASSERT_EQ(got.size(), entries.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(entries[i].text);
            EXPECT_EQ(got[i].text, entries[i].text);
            EXPECT_EQ(got[i].tip, entries[i].tip);
            EXPECT_EQ(got[i].checkable, entries[i].checkable);
            EXPECT_EQ(got[i].checked, entries[i].checked);
            EXPECT_EQ(got[i].shortcut, entries[i].shortcut);
        }
        for (QAction* a : menu->actions()) EXPECT_TRUE(a->isEnabled());
    }
    EXPECT_EQ(w->rec_act->text(), "Start Recording…");
    EXPECT_EQ(w->read_dtc_act->text(), "Read Codes");
    EXPECT_EQ(w->clear_dtc_act->text(), "Clear Codes…");
    EXPECT_TRUE(w->_temp_grp->isExclusive());
    EXPECT_EQ(w->_temp_grp->actions(), (QList<QAction*>{w->temp_c_act, w->temp_f_act}));
}

TEST_F(WindowTest, StartsDisconnectedWithTitleStatusAndConnectionBar) {
    EXPECT_EQ(w->windowTitle(), "Korvane  —  Test truck");
    EXPECT_EQ(w->status->currentMessage(), "Not connected.  Pick a port (or Mock) and Connect.");
    EXPECT_EQ(w->_preset_tb->windowTitle(), "Connection");
    EXPECT_FALSE(w->_preset_tb->isMovable());
    EXPECT_EQ(w->toolBarArea(w->_preset_tb), Qt::TopToolBarArea);
    EXPECT_EQ(w->baud_edit->text(), "38400");
    EXPECT_FALSE(w->mock_chk->isChecked());
    EXPECT_EQ(w->connect_btn->text(), "Connect");
    EXPECT_FALSE(w->timer->isActive());
    EXPECT_EQ(w->timer->interval(), 100);
    EXPECT_EQ(w->stack->currentIndex(), 0);
    EXPECT_EQ(w->stack->count(), 3);
    EXPECT_EQ(w->dockWidgetArea(w->pid_dock), Qt::LeftDockWidgetArea);
    EXPECT_EQ(w->pid_dock->windowTitle(), "PIDs");
    ASSERT_EQ(w->_preset_buttons.size(), 2u);
    for (QAction* a : w->_preset_buttons) {
        auto* b = qobject_cast<QPushButton*>(w->_preset_tb->widgetForAction(a));
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->isEnabled());
    }
}

TEST_F(WindowTest, ConnectAndDisconnectWithTheMockLink) {
    w->mock_chk->setChecked(true);
    w->_toggle_connect();
    ASSERT_TRUE(w->ctl->connected) << (prompts.shown.empty() ? "" : prompts.shown[0].text);
    EXPECT_EQ(w->connect_btn->text(), "Disconnect");
    EXPECT_TRUE(w->timer->isActive());
    EXPECT_EQ(w->status->currentMessage(), "Connected (MOCK)  protocol A6  (ECU answered)");
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->property("preset").toBool()) {
            EXPECT_TRUE(b->isEnabled());
        }
    }
    // The first preset in file order ("crank") is applied, in profile order.
    EXPECT_EQ(w->curves.keys(), (std::vector<std::string>{"ECT", "ICP", "RPM"}));
    EXPECT_EQ(w->ctl->subscribed(), (std::set<std::string>{"ECT", "ICP", "RPM"}));

    w->_toggle_connect();  // the button now reads "Disconnect"
    EXPECT_FALSE(w->ctl->connected);
    EXPECT_EQ(w->connect_btn->text(), "Connect");
    EXPECT_FALSE(w->timer->isActive());
    EXPECT_EQ(w->status->currentMessage(), "Disconnected.");
    EXPECT_TRUE(w->curves.empty());
    for (auto& [key, item] : w->_items) {
        EXPECT_EQ(item->checkState(0), Qt::Unchecked) << key;
        EXPECT_EQ(item->text(1), "--") << key;
    }
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->property("preset").toBool()) {
            EXPECT_FALSE(b->isEnabled());
        }
    }
}

TEST_F(WindowTest, ConnectReadsPortAndBaudAsTheUserLeftThem) {
    struct Case {
        const char* baud;
        int want;
    };
    for (const Case& c : {Case{"abc", 38400}, Case{"", 38400}, Case{" 9600 ", 9600}, Case{"+115200", 115200},
                          Case{"12.5", 38400}, Case{"99999999999999", 38400}}) {
        SCOPED_TRACE(c.baud);
        w->baud_edit->setText(c.baud);
        connect_fake();
        EXPECT_EQ(asked_baud, c.want);
        EXPECT_EQ(w->status->currentMessage(), "Connected (ELM327)  protocol A6  (ECU answered)");
        w->_toggle_connect();
    }
    // A device path typed into the list is used when it matches no entry.
    w->port_combo->setEditText("/dev/pts/7");
    connect_fake();
    EXPECT_EQ(asked_port, std::optional<std::string>("/dev/pts/7"));
    w->_toggle_connect();
    // A listed entry gives its device name; "(no ports found)" gives none.
    w->port_combo->clear();
    w->port_combo->addItem("/dev/ttyUSB0  (FT232R)", "/dev/ttyUSB0");
    w->port_combo->addItem("(no ports found)");
    w->port_combo->setCurrentIndex(0);
    connect_fake();
    EXPECT_EQ(asked_port, std::optional<std::string>("/dev/ttyUSB0"));
    w->_toggle_connect();
    w->port_combo->setCurrentIndex(1);
    connect_fake();
    EXPECT_EQ(asked_port, std::nullopt);
}

TEST_F(WindowTest, FailedConnectShowsTheErrorAndLeavesTheWindowAlone) {
    w->status->showMessage("Exported profile to /tmp/x.json");
    fail_connect = "could not open port /dev/ttyUSB9";
    w->_toggle_connect();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, "critical");
    EXPECT_EQ(prompts.shown[0].title, "Connect failed");
    EXPECT_EQ(prompts.shown[0].text, "could not open port /dev/ttyUSB9");
    EXPECT_EQ(w->status->currentMessage(), "Exported profile to /tmp/x.json");
    EXPECT_FALSE(w->ctl->connected);
    EXPECT_FALSE(w->timer->isActive());
    EXPECT_EQ(w->connect_btn->text(), "Connect");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, ViewEntriesMarkTheShownPage) {
    for (int idx : {2, 1, 0, 0}) {
        w->_set_view(idx);
        EXPECT_EQ(w->stack->currentIndex(), idx);
        EXPECT_EQ(w->view_graph->isChecked(), idx == 0);
        EXPECT_EQ(w->view_table->isChecked(), idx == 1);
        EXPECT_EQ(w->view_gauge->isChecked(), idx == 2);
    }
    // Choosing the entry of the page already shown keeps it ticked.
    w->view_graph->trigger();
    EXPECT_TRUE(w->view_graph->isChecked());
    w->view_gauge->trigger();
    EXPECT_EQ(w->stack->currentIndex(), 2);
    EXPECT_FALSE(w->view_graph->isChecked());
}

TEST_F(WindowTest, LightThemeColoursBothPlotsOnly) {
    const QString gauge_style = w->gauges->styleSheet();
    w->theme_act->trigger();
    EXPECT_EQ(w->_theme, "light");
    EXPECT_EQ(corner(w->multi), QColor("#fafafa"));
    EXPECT_EQ(corner(w->single), QColor("#fafafa"));
    w->theme_act->trigger();
    EXPECT_EQ(w->_theme, "dark");
    EXPECT_EQ(corner(w->multi), QColor("#111111"));
    EXPECT_EQ(corner(w->single), QColor("#111111"));
    EXPECT_EQ(w->gauges->styleSheet(), gauge_style);
}

TEST_F(WindowTest, PidPanelFollowsTheMenuAndTheMenuFollowsThePanel) {
    ASSERT_TRUE(w->pid_dock->isVisible());
    w->show_pids->trigger();
    EXPECT_FALSE(w->pid_dock->isVisible());
    w->show_pids->trigger();
    EXPECT_TRUE(w->pid_dock->isVisible());
    w->pid_dock->close();  // the dock's own close button
    EXPECT_FALSE(w->show_pids->isChecked());
    w->show_pids->trigger();
    EXPECT_TRUE(w->pid_dock->isVisible());
    EXPECT_TRUE(w->show_pids->isChecked());
}

TEST_F(WindowTest, HelpBoxesCarryTheirTexts) {
    w->_about();
    w->_legend();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[0].title, "About Korvane");
    const QStringList about = QString::fromStdString(prompts.shown[0].text).split('\n');
    ASSERT_EQ(about.size(), 4);
    EXPECT_EQ(about[0], "Korvane — vehicle-agnostic OBD-II scanner");
    EXPECT_EQ(about[1], "");
    EXPECT_EQ(about[2], "Open source. Vehicle data lives in JSON profiles you can add/share.");
    EXPECT_TRUE(about[3].startsWith("https://"));
    EXPECT_EQ(prompts.shown[1].kind, "information");
    EXPECT_EQ(prompts.shown[1].title, "PID confidence");
    EXPECT_EQ(prompts.shown[1].text,
              "verified  — multi-source or read on a real vehicle\n"
              "[DOC]      — documented in sources, not yet read on this vehicle\n"
              "[?]        — single-source / disputed scaling; sanity-check first");
}

TEST_F(WindowTest, QuitWhileConnectedAndRecordingStopsEverythingAndCloses) {
    connect_fake();
    tick("BOOST");
    ASSERT_TRUE(w->ctl->sched);
    const std::string capture = (std::filesystem::temp_directory_path() / "korvane-quit-test.csv").string();
    w->ctl->record(capture);
    ASSERT_TRUE(w->ctl->store->has_recorder());
    QAction* quit = nullptr;
    for (QAction* a : w->menuBar()->actions().front()->menu()->actions())
        if (a->text() == "Quit") quit = a;
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->ctl->connected);
    EXPECT_FALSE(w->ctl->sched);
    EXPECT_FALSE(w->ctl->link);
    EXPECT_FALSE(w->ctl->store->has_recorder());
    EXPECT_FALSE(w->timer->isActive());
    std::ifstream in(capture);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "t,key,value");
    std::filesystem::remove(capture);
}
