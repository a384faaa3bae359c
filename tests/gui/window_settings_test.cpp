// Settings remembered between runs (in a temporary settings file, never the
// user's), the fall-back when the remembered profile no longer loads, and
// the version in About and on the command line.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "commands_fixture.hpp"
#include "settings.hpp"
#include "startup.hpp"

namespace gui::testing {
namespace {

// Each restart builds a window over the same INI file in the fixture's temporary directory, so a
// later window reads only what earlier windows wrote there, never the user's own settings.
class SettingsTest : public CommandsTest {
protected:
    // A fresh WindowSettings over a fresh QSettings on each call, so only what reached the file
    // carries from one window to the next.
    std::unique_ptr<WindowSettings> settings() {
        return std::make_unique<WindowSettings>(
            std::make_unique<QSettings>(tmp.filePath("korvane.conf"), QSettings::IniFormat));
    }
    // The window as the program starts it, over the remembered settings.
    std::unique_ptr<MainWindow> restart() {
        // The shipped default is stood for by truck.json, which is what the fall-back test expects
        // when the remembered profile fails.
        return start_window([] { return obdcore::load_profile(fixture("truck.json").toStdString()); }, settings());
    }
};

TEST_F(SettingsTest, WhatTheUserChoseSurvivesARestart) {
    {
        auto w = restart();
        ConnectionBar* bar = w->connection_bar();
        bar->port_list()->setEditText("/dev/rfcomm7");
        bar->baud_field()->setText("9600");
        bar->mock_box()->setChecked(true);
        w->profiles()->set_profiles_dir(profiles.toStdString());
        // A profile other than the default: the restart must reopen this one rather than
        // truck.json.
        w->profiles()->load(profile_path("unnamed.json").toStdString());
        w->set_fahrenheit(true);
        w->set_theme("light");
        w->set_view(LiveViews::gauge_page);
        // 300 s is expected back as the third time-window entry, time_windows[2].
        w->views()->set_time_window(300.0);
        w->browser()->hide();
        w->resize(900, 640);
        w->close();
    }
    auto w = restart();
    EXPECT_EQ(w->session().profile().path, profile_path("unnamed.json").toStdString());
    const app::ConnectRequest asked = w->connection_bar()->request();
    EXPECT_EQ(asked.port, "/dev/rfcomm7");
    EXPECT_EQ(asked.baud, 9600);
    EXPECT_TRUE(asked.mock);
    EXPECT_TRUE(w->actions().fahrenheit->isChecked());
    EXPECT_TRUE(w->views()->units().fahrenheit);
    EXPECT_EQ(w->theme(), "light");
    EXPECT_TRUE(w->actions().light_theme->isChecked());
    EXPECT_EQ(w->views()->currentIndex(), LiveViews::gauge_page);
    EXPECT_TRUE(w->actions().view_gauges->isChecked());
    EXPECT_EQ(w->views()->time_window(), 300.0);
    EXPECT_TRUE(w->actions().time_windows[2]->isChecked());
    EXPECT_FALSE(w->browser()->isVisible());
    EXPECT_FALSE(w->actions().show_pids->isChecked());
    EXPECT_EQ(w->size(), QSize(900, 640));
    // A remembered profile that loads raises no box at all.
    EXPECT_TRUE(prompts.boxes.empty());
    w->close();
}

// A remembered profile that is gone or broken: the default profile, and a
// box that names the file and the reason. Nonsense values are passed over.
TEST_F(SettingsTest, ABrokenOrMissingRememberedProfileFallsBackToTheDefault) {
    struct Case {
        QString path;
        QString reason;
    };
    for (const Case& c : {Case{profile_path("gone.json"), "No such file or directory"},
                          Case{profile_path("broken.json"), "broken.json"}}) {
        SCOPED_TRACE(c.path.toStdString());
        {
            QSettings s(tmp.filePath("korvane.conf"), QSettings::IniFormat);
            s.setValue(setting::PROFILE, c.path);
            // View 7, a marked-up theme name and 45 s are the nonsense values that should fall
            // back to the graph page, the dark theme and 60 s.
            s.setValue(setting::VIEW, 7);
            s.setValue(setting::THEME, "<b>neon</b>");
            s.setValue(setting::TIME_WINDOW, 45.0);
        }
        // Boxes from the previous case are dropped so exactly one box is counted per restart.
        prompts.boxes.clear();
        auto w = restart();
        EXPECT_EQ(w->session().profile().path, fixture("truck.json").toStdString());
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].title, REMEMBERED_PROFILE_FAILED);
        EXPECT_TRUE(prompts.boxes[0].text.contains(c.path)) << prompts.boxes[0].text.toStdString();
        // For broken.json only the file name is checked as the reason.
        EXPECT_TRUE(prompts.boxes[0].text.contains(c.reason)) << prompts.boxes[0].text.toStdString();
        EXPECT_EQ(w->views()->currentIndex(), LiveViews::graph_page);
        EXPECT_EQ(w->theme(), "dark");
        EXPECT_EQ(w->views()->time_window(), 60.0);
        w->close();
    }
}

TEST_F(SettingsTest, AboutAndBothProgramsTellTheirVersion) {
    // win is the fixture's own window; About shows its text through the recorded prompts.
    win->about();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    const QString about = prompts.boxes[0].text;
    EXPECT_TRUE(about.contains("Korvane " KORVANE_TEST_VERSION)) << about.toStdString();
    EXPECT_TRUE(about.contains(QString("running on Qt ") + qVersion())) << about.toStdString();
    EXPECT_TRUE(about.contains(QRegularExpression("Built \\d{4}-\\d{2}-\\d{2} with Qt 6\\."))) << about.toStdString();

    {
        const char* program = "korvane";
        QProcess p;
        // No screen is needed to ask; and no settings file is read.
        auto env = QProcessEnvironment::systemEnvironment();
        // With no display and the xcb platform forced, the run succeeds only if --version answers
        // without opening a screen.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "xcb");
        // Any settings file it might look for is sought under the temporary directory, not the
        // user's.
        env.insert("XDG_CONFIG_HOME", tmp.path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KORVANE_BUILD_DIR "/") + program, {"--version"});
        ASSERT_TRUE(p.waitForFinished(10000)) << program;
        EXPECT_EQ(p.exitCode(), 0) << program;
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // The expected form is the program name, the version, then "(built ".
        EXPECT_TRUE(out.startsWith(QString(program) + " " KORVANE_TEST_VERSION " (built ")) << out.toStdString();
    }
}

}  // namespace
}  // namespace gui::testing
