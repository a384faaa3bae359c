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
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "widgets/gauge_grid.hpp"
#include "plot/multi_axis_plot.hpp"
#include "plot/single_plot.hpp"
#include "window_fixture.hpp"

using namespace window_test;

namespace {

// AddGlobalTestEnvironment takes ownership of the environment and gtest sets it up before any
// test; the returned pointer is kept only so the call runs during static initialisation.
[[maybe_unused]] auto* const qt_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// One expected menu entry; the defaults let a brace list name only what differs, so {"sep"} means
// a separator with no tip, not checkable, unchecked and without a shortcut.
struct Entry {
    const char* text;  // "sep" for a separator
    const char* tip = "";
    bool checkable = false;
    bool checked = false;
    const char* shortcut = "";
};

// One entry as read back from a live QAction, held as std::string so EXPECT_EQ can compare it with
// an Entry field and print both on failure.
struct Got {
    std::string text, tip;
    bool checkable, checked;
    std::string shortcut;
};

// Walks the menu's actions in display order; a separator is reported as "sep" whatever its own
// text, so it lines up with the marker in Entry.
std::vector<Got> entries_of(QMenu* m) {
    std::vector<Got> out;
    for (QAction* a : m->actions())
        out.push_back({a->isSeparator() ? "sep" : a->text().toStdString(), a->statusTip().toStdString(),
                       a->isCheckable(), a->isChecked(), a->shortcut().toString().toStdString()});
    return out;
}

// The colour of a plot's top-left corner, which only the background covers.
QColor corner(QWidget* plot) {
    // Resizing first makes the grab render a 400 x 300 image whatever the window's size, so the
    // corner pixel is taken from the same layout every time.
    plot->resize(400, 300);
    return plot->grab().toImage().pixelColor(1, 1);
}

}  // namespace

TEST_F(WindowTest, MenusHoldEveryEntryWithTipsMarksAndShortcuts) {
    // Menus and their entries in display order; "&Profile" is left out because only its title is
    // checked below, and an empty tip means the entry must have no status tip at all.
    const std::vector<std::pair<std::string, std::vector<Entry>>> want{
        {"&File",
         {{"New Capture", "Clear the current data buffers"},
          {"sep"},
          {"Start Recording…", "Stream samples to a CSV as they arrive"},
          {"Export Capture As… (CSV)",
           "Write the current in-memory buffers to a CSV: the long form, or a wide table for spreadsheets"},
          {"Open Capture (Replay)…", "Load a recorded CSV and plot it (disconnect first)"},
          {"Save Graph As…", "Save the graph as shown to a PNG, SVG or PDF file"},
          {"sep"},
          {"Quit", "", false, false, "Ctrl+Q"}}},
        {"V&ehicle",
         {{"Connect", "Connect to the port (or Mock) chosen in the toolbar; disconnect while connected", false, false,
           "Ctrl+K"},
          {"Cancel Connect", "Give up the connect under way"},
          {"sep"},
          {"Preset: Crank", "Tick the preset's signals, and only those", false, false, "Ctrl+1"},
          {"Preset: Boost run", "Tick the preset's signals, and only those", false, false, "Ctrl+2"},
          {"sep"},
          {"Read Codes…", "Read stored / pending / permanent trouble codes"}}},
        {"&Diagnostics",
         {{"Read Codes", "Read stored / pending / permanent trouble codes"},
          {"Clear Codes…", "Erase stored codes + freeze frame (mode 04)"},
          {"sep"},
          {"Vehicle Information…", "VIN, calibration IDs, ECU name, protocol, adapter and supported PIDs"},
          {"Monitor Tests…", "On-board monitor test results (mode 06), failed tests first"}}},
        {"&View",
         {{"Graph View", "", true, true},
          {"Table View", "", true, false},
          {"Gauge View", "", true, false},
          {"sep"},
          {"Show PID Panel", "", true, true},
          {"Normalize Graph (% of range)", "", true, false},
          {"Pause", "Freeze the live graph to zoom and pan it; polling and recording go on", true, false, "Ctrl+Space"},
          {"Time Window"},
          {"sep"},
          {"Light Theme", "", true, false}}},
        {"&Units", {{"Temperature: °C", "", true, true}, {"Temperature: °F", "", true, false}}},
        {"&Help", {{"About Korvane"}, {"PID Confidence Legend"}, {"Active Profile Info"}}},
    };
    std::vector<std::string> titles;
    for (QAction* a : w->menuBar()->actions()) titles.push_back(a->text().toStdString());
    // The full title list, Profile included, pins the menu order that the positional lookups at
    // indexes 1 and 2 below rely on.
    EXPECT_EQ(titles,
              (std::vector<std::string>{"&File", "V&ehicle", "&Profile", "&Diagnostics", "&View", "&Units", "&Help"}));
    EXPECT_EQ(w->menuBar()->actions()[1]->menu(), w->vehicle_menu());
    EXPECT_EQ(w->menuBar()->actions()[2]->menu(), w->profile_menu());

    // Each expected menu is found by its title rather than its position, so its SCOPED_TRACE names
    // the menu in any failure.
    for (const auto& [title, entries] : want) {
        SCOPED_TRACE(title);
        QMenu* menu = nullptr;
        for (QAction* a : w->menuBar()->actions())
            if (a->text().toStdString() == title) menu = a->menu();
        // A missing menu ends the test here instead of dereferencing null.
        ASSERT_NE(menu, nullptr);
        const auto got = entries_of(menu);
        // Sizes are asserted first so that entries[i] below stays in range.
        ASSERT_EQ(got.size(), entries.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(entries[i].text);
            EXPECT_EQ(got[i].text, entries[i].text);
            EXPECT_EQ(got[i].tip, entries[i].tip);
            EXPECT_EQ(got[i].checkable, entries[i].checkable);
            EXPECT_EQ(got[i].checked, entries[i].checked);
            EXPECT_EQ(got[i].shortcut, entries[i].shortcut);
        }
        // Pause, Cancel and the presets are for a connection only.
        for (QAction* a : menu->actions()) {
            // Only these three kinds start disabled, while disconnected; every other action in
            // every listed menu, separators included, must be enabled. The presets are matched by
            // their text prefix, e.g. "Preset: Crank".
            const bool needs_link = a == w->actions().pause || a == w->actions().vehicle_cancel ||
                                    a->text().startsWith("Preset: ");
            EXPECT_EQ(a->isEnabled(), !needs_link) << a->text().toStdString();
        }
    }
    EXPECT_EQ(w->actions().record->text(), "Start Recording…");
    // This is the Diagnostics entry without the ellipsis; the Vehicle menu's "Read Codes…" is a
    // different action.
    EXPECT_EQ(w->actions().read_codes->text(), "Read Codes");
    EXPECT_EQ(w->actions().clear_codes->text(), "Clear Codes…");
    EXPECT_TRUE(w->actions().celsius->actionGroup()->isExclusive());
    // Exactly these two actions, in this order, share the exclusive group, so ticking one unticks
    // the other.
    EXPECT_EQ(w->actions().celsius->actionGroup()->actions(), (QList<QAction*>{w->actions().celsius, w->actions().fahrenheit}));
}

TEST_F(WindowTest, StartsDisconnectedWithTitleStatusAndConnectionBar) {
    EXPECT_EQ(w->windowTitle(), "Korvane  —  Test truck");
    EXPECT_EQ(w->status_text(), "Not connected.  Pick a port (or Mock) and Connect.");
    EXPECT_EQ(w->connection_bar()->windowTitle(), "Connection");
    EXPECT_FALSE(w->connection_bar()->isMovable());
    EXPECT_EQ(w->toolBarArea(w->connection_bar()), Qt::TopToolBarArea);
    EXPECT_EQ(w->connection_bar()->baud_field()->text(), "Auto");
    EXPECT_FALSE(w->connection_bar()->mock_box()->isChecked());
    EXPECT_EQ(w->connection_bar()->connect_button()->text(), "Connect");
    // The views' refresh timer exists from the start at 100 ms but runs only while connected.
    EXPECT_FALSE(w->views()->timer()->isActive());
    EXPECT_EQ(w->views()->timer()->interval(), 100);
    // Page 0 is the graph; the three pages are graph, table and gauges, in the order set_view uses
    // in ViewEntriesMarkTheShownPage.
    EXPECT_EQ(w->views()->currentIndex(), 0);
    EXPECT_EQ(w->views()->count(), 3);
    EXPECT_EQ(w->dockWidgetArea(w->browser()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(w->browser()->windowTitle(), "PIDs");
    ASSERT_EQ(bar()->preset_buttons().size(), 2u);
    for (QPushButton* b : bar()->preset_buttons()) EXPECT_FALSE(b->isEnabled());
}

TEST_F(WindowTest, ConnectAndDisconnectWithTheMockLink) {
    w->connection_bar()->mock_box()->setChecked(true);
    w->toggle_connect();
    wait_for_connect();
    // On failure the first prompt shown, if any, is printed to tell why the connect did not
    // succeed.
    ASSERT_TRUE(w->session().is_connected()) << (prompts.shown.empty() ? "" : prompts.shown[0].text);
    EXPECT_EQ(w->connection_bar()->connect_button()->text(), "Disconnect");
    EXPECT_TRUE(w->views()->timer()->isActive());
    EXPECT_EQ(w->status_text(), "Connected (MOCK)  protocol A6  (ECU answered)");
    for (QPushButton* b : bar()->preset_buttons()) EXPECT_TRUE(b->isEnabled());
    // The first preset in file order ("crank") is applied, in profile order.
    EXPECT_EQ(w->views()->curves().keys(), (std::vector<std::string>{"ECT", "ICP", "RPM"}));
    EXPECT_EQ(w->session().subscribed(), (std::set<std::string>{"ECT", "ICP", "RPM"}));

    w->toggle_connect();  // the button now reads "Disconnect"
    EXPECT_FALSE(w->session().is_connected());
    EXPECT_EQ(w->connection_bar()->connect_button()->text(), "Connect");
    EXPECT_FALSE(w->views()->timer()->isActive());
    EXPECT_EQ(w->status_text(), "Disconnected.");
    EXPECT_TRUE(w->views()->curves().empty());
    // After disconnecting, every browser row is unticked and its value column is reset to "--".
    for (const std::string& key : w->browser()->keys()) {
        EXPECT_EQ(row(key)->checkState(0), Qt::Unchecked) << key;
        EXPECT_EQ(row(key)->text(1), "--") << key;
    }
    for (QPushButton* b : bar()->preset_buttons()) EXPECT_FALSE(b->isEnabled());
}

TEST_F(WindowTest, ConnectReadsPortAndBaudAsTheUserLeftThem) {
    struct Case {
        const char* baud;
        int want;
    };
    // The expected baud for any text that is not a plain positive integer.
    const int automatic = obdcore::AUTO_BAUD;
    // Surrounding spaces are trimmed (" 9600 " gives 9600) and a leading plus is accepted; a
    // fraction, a negative number, an empty field, letters and a value too large for an int all
    // fall back to automatic.
    for (const Case& c : {Case{"Auto", automatic}, Case{"abc", automatic}, Case{"", automatic}, Case{" 9600 ", 9600},
                          Case{"+115200", 115200}, Case{"12.5", automatic}, Case{"-9600", automatic},
                          Case{"99999999999999", automatic}}) {
        SCOPED_TRACE(c.baud);
        w->connection_bar()->baud_field()->setText(c.baud);
        connect_fake();
        EXPECT_EQ(asked_baud, c.want);
        EXPECT_EQ(w->status_text(), "Connected (ELM327)  protocol A6  (ECU answered)");
        // Disconnecting after each case means the next connect_fake starts from a disconnected
        // window.
        w->toggle_connect();
    }
    // A device path typed into the list is used when it matches no entry.
    w->connection_bar()->port_list()->setEditText("/dev/pts/7");
    connect_fake();
    EXPECT_EQ(asked_port, std::optional<std::string>("/dev/pts/7"));
    w->toggle_connect();
    // A listed entry gives its device name; "(no ports found)" gives none.
    w->connection_bar()->port_list()->clear();
    w->connection_bar()->port_list()->addItem("/dev/ttyUSB0  (FT232R)", "/dev/ttyUSB0");
    w->connection_bar()->port_list()->addItem("(no ports found)");
    w->connection_bar()->port_list()->setCurrentIndex(0);
    connect_fake();
    EXPECT_EQ(asked_port, std::optional<std::string>("/dev/ttyUSB0"));
    w->toggle_connect();
    // Choosing the placeholder must hand the connect no port, as 218 expects.
    w->connection_bar()->port_list()->setCurrentIndex(1);
    connect_fake();
    EXPECT_EQ(asked_port, std::nullopt);
}

TEST_F(WindowTest, FailedConnectShowsTheErrorAndLeavesTheWindowAlone) {
    // This earlier message must survive the failed connect; the error is reported only through the
    // critical prompt.
    w->statusBar()->showMessage("Exported profile to /tmp/x.json");
    fail_connect = "could not open port /dev/ttyUSB9";
    w->toggle_connect();
    wait_for_connect();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, "critical");
    EXPECT_EQ(prompts.shown[0].title, "Connect failed");
    EXPECT_EQ(prompts.shown[0].text, "could not open port /dev/ttyUSB9");
    EXPECT_EQ(w->status_text(), "Exported profile to /tmp/x.json");
    EXPECT_FALSE(w->session().is_connected());
    EXPECT_FALSE(w->views()->timer()->isActive());
    EXPECT_EQ(w->connection_bar()->connect_button()->text(), "Connect");
    // The port, baud and Mock controls must be usable again after the failure.
    for (QWidget* control : {static_cast<QWidget*>(bar()->port_list()), static_cast<QWidget*>(bar()->baud_field()),
                             static_cast<QWidget*>(bar()->mock_box())})
        EXPECT_TRUE(control->isEnabled());
}

TEST_F(WindowTest, ViewEntriesMarkTheShownPage) {
    // The repeated 0 checks that choosing the page already shown still leaves exactly one view
    // entry ticked.
    for (int idx : {2, 1, 0, 0}) {
        w->set_view(idx);
        EXPECT_EQ(w->views()->currentIndex(), idx);
        EXPECT_EQ(w->actions().view_graph->isChecked(), idx == 0);
        EXPECT_EQ(w->actions().view_table->isChecked(), idx == 1);
        EXPECT_EQ(w->actions().view_gauges->isChecked(), idx == 2);
    }
    // Choosing the entry of the page already shown keeps it ticked.
    w->actions().view_graph->trigger();
    EXPECT_TRUE(w->actions().view_graph->isChecked());
    // Moving to another page unticks the graph entry, so the three entries stay exclusive.
    w->actions().view_gauges->trigger();
    EXPECT_EQ(w->views()->currentIndex(), 2);
    EXPECT_FALSE(w->actions().view_graph->isChecked());
}

TEST_F(WindowTest, LightThemeColoursBothPlotsOnly) {
    // The gauges' style sheet is saved so that 265 can show the theme never touches it.
    const QString gauge_style = w->views()->gauges()->styleSheet();
    w->actions().light_theme->trigger();
    EXPECT_EQ(w->theme(), "light");
    EXPECT_EQ(corner(w->views()->graph_panel()->multi_plot()), QColor("#fafafa"));
    EXPECT_EQ(corner(w->views()->graph_panel()->single_plot()), QColor("#fafafa"));
    // A second trigger toggles back to the dark theme, and both plots' backgrounds follow.
    w->actions().light_theme->trigger();
    EXPECT_EQ(w->theme(), "dark");
    EXPECT_EQ(corner(w->views()->graph_panel()->multi_plot()), QColor("#111111"));
    EXPECT_EQ(corner(w->views()->graph_panel()->single_plot()), QColor("#111111"));
    EXPECT_EQ(w->views()->gauges()->styleSheet(), gauge_style);
}

TEST_F(WindowTest, PidPanelFollowsTheMenuAndTheMenuFollowsThePanel) {
    ASSERT_TRUE(w->browser()->isVisible());
    w->actions().show_pids->trigger();
    EXPECT_FALSE(w->browser()->isVisible());
    w->actions().show_pids->trigger();
    EXPECT_TRUE(w->browser()->isVisible());
    // Closing the dock directly must untick the menu entry, and the next trigger must reopen and
    // tick it.
    w->browser()->close();  // the dock's own close button
    EXPECT_FALSE(w->actions().show_pids->isChecked());
    w->actions().show_pids->trigger();
    EXPECT_TRUE(w->browser()->isVisible());
    EXPECT_TRUE(w->actions().show_pids->isChecked());
}

TEST_F(WindowTest, HelpBoxesCarryTheirTexts) {
    w->about();
    w->legend();
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[0].title, "About Korvane");
    // The About text must be exactly five lines; the build line and the link are checked only by
    // their prefix, since their exact text is not fixed here.
    const QStringList about = QString::fromStdString(prompts.shown[0].text).split('\n');
    ASSERT_EQ(about.size(), 5);
    // The version macro is pasted between the two string literals at compile time.
    EXPECT_EQ(about[0], "Korvane " KORVANE_TEST_VERSION " — vehicle-agnostic OBD-II scanner");
    EXPECT_TRUE(about[1].startsWith("Built ")) << about[1].toStdString();
    EXPECT_EQ(about[2], "");
    EXPECT_EQ(about[3], "Open source. Vehicle data lives in JSON profiles you can add/share.");
    EXPECT_TRUE(about[4].startsWith("https://"));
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
    // Ticking BOOST while connected starts polling, so the quit below has to stop active polling.
    ASSERT_EQ(session().state(), app::State::polling);
    const std::string capture = (std::filesystem::temp_directory_path() / "korvane-quit-test.csv").string();
    w->session().captures().record(capture);
    ASSERT_TRUE(w->session().captures().store().has_recorder());
    QAction* quit = nullptr;
    // The Quit entry is looked up by its text in the first menu, File.
    for (QAction* a : w->menuBar()->actions().front()->menu()->actions())
        if (a->text() == "Quit") quit = a;
    ASSERT_NE(quit, nullptr);
    quit->trigger();
    // One trigger hides the window, ends the session, drops the recorder and stops the refresh
    // timer.
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->session().is_connected());
    EXPECT_EQ(session().state(), app::State::disconnected);
    EXPECT_FALSE(w->session().captures().store().has_recorder());
    EXPECT_FALSE(w->views()->timer()->isActive());
    // The recording file is still there after the quit and starts with the long-form header.
    std::ifstream in(capture);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "t,key,value");
    std::filesystem::remove(capture);
}

TEST_F(WindowTest, ConnectionBarIsNamedAndTabbedInVisualOrder) {
    EXPECT_EQ(w->connection_bar()->port_list()->accessibleName(), "Port");
    EXPECT_EQ(w->connection_bar()->baud_field()->accessibleName(), "Baud");
    EXPECT_EQ(w->connection_bar()->mock_box()->accessibleName(), "Mock");
    EXPECT_EQ(w->connection_bar()->connect_button()->accessibleName(), "Connect");
    // The preset buttons are copied into plain QWidget pointers so they can be compared with the
    // other controls in want.
    std::vector<QWidget*> presets(bar()->preset_buttons().begin(), bar()->preset_buttons().end());
    EXPECT_EQ(presets[0]->accessibleName(), "Crank");

    // Following the tab chain from the port list (its line edit is a focus
    // proxy inside it) meets the controls in this order.
    const std::vector<QWidget*> want{static_cast<QWidget*>(w->connection_bar()->rescan_button()), w->connection_bar()->baud_field(), w->connection_bar()->mock_box(), w->connection_bar()->connect_button(), presets[0],
                                     presets[1]};
    std::vector<QWidget*> got;
    QWidget* at = w->connection_bar()->port_list();
    // The focus chain is circular, so the guard bounds the walk; widgets that are not in want are
    // skipped, and the walk stops once as many hits as want holds have been found.
    for (int guard = 0; guard < 200 && got.size() < want.size(); ++guard) {
        at = at->nextInFocusChain();
        if (std::find(want.begin(), want.end(), at) != want.end()) got.push_back(at);
    }
    EXPECT_EQ(got, want);

    connect_fake();  // the button's name follows its text
    EXPECT_EQ(w->connection_bar()->connect_button()->accessibleName(), "Disconnect");
    // Disconnecting turns the button's text, and so its accessible name, back to "Connect".
    w->toggle_connect();
    EXPECT_EQ(w->connection_bar()->connect_button()->accessibleName(), "Connect");
}
