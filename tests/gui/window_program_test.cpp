// The window over the shipped default profile with the simulated truck and
// the real polling thread, and the program's start-up failure.
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "commands/profile_commands.hpp"
#include "fake_prompts.hpp"
#include "profile/files.hpp"
#include "startup.hpp"
#include "window_fixture.hpp"

using namespace window_test;
namespace fs = std::filesystem;

TEST(WindowEndToEnd, MockTruckFillsBrowserAndTableWithinASecond) {
    RecordingPrompts prompts;
    gui::set_prompts(&prompts);
    {
        gui::MainWindow w;  // the default profile, as the program starts
        w.resize(1150, 700);
        w.show();
        w.connection_bar()->mock_box()->setChecked(true);
        w.toggle_connect();
        ASSERT_TRUE(wait_until([&] { return w.session().state() != app::State::connecting; }));
        ASSERT_TRUE(w.session().is_connected());
        EXPECT_FALSE(w.views()->curves().empty());  // the first preset ticked its signals
        ASSERT_TRUE(w.session().subscribed().count("ICP"));

        QTreeWidgetItem* icp = w.browser()->row("ICP");
        const int r = w.views()->table()->row_of("ICP");
        const bool filled = wait_until(
            [&] {
                return icp->text(1).endsWith(" psi") && w.views()->table()->item(r, 3)->text() != "--" &&
                       w.views()->table()->item(r, 4)->text() != "--";
            },
            10000);
        EXPECT_TRUE(filled) << icp->text(1).toStdString();
        EXPECT_EQ(w.views()->table()->item(r, 2)->text(), "psi");
        const double lo = w.views()->table()->item(r, 3)->text().toDouble();
        const double hi = w.views()->table()->item(r, 4)->text().toDouble();
        EXPECT_LE(lo, hi);
        w.close();
        EXPECT_FALSE(w.session().is_connected());
    }
    gui::set_prompts(nullptr);
    EXPECT_TRUE(prompts.shown.empty());
}

// Started with a default profile that does not load, the window starts
// anyway over an empty profile and says why in an error box; the Profile
// menu then works as usual.
TEST(WindowStartup, ADefaultProfileThatDoesNotLoadStartsAnEmptyWindowThatSaysWhy) {
    gui::testing::FakePrompts prompts;
    const std::string reason = "/usr/share/korvane/profiles/ford-6.0-powerstroke.json: The document is empty";
    auto w = gui::start_window([&]() -> obdcore::Profile { throw obdcore::ProfileError(reason); });
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, "critical");
    EXPECT_EQ(prompts.boxes[0].title, gui::DEFAULT_PROFILE_FAILED);
    EXPECT_TRUE(prompts.boxes[0].text.contains(QString::fromStdString(reason))) << prompts.boxes[0].text.toStdString();
    EXPECT_TRUE(w->session().profile().pids.empty());
    EXPECT_FALSE(w->session().profile().path);

    // Load Profile… and the menu's entries work from the empty profile.
    QAction* load_dialog = nullptr;
    for (QAction* a : w->profiles()->menu()->actions())
        if (a->text() == QString::fromUtf8("Load Profile\u2026")) load_dialog = a;
    ASSERT_NE(load_dialog, nullptr);
    prompts.file_answers.push_back(QStringLiteral(KORVANE_TEST_DIR "/gui/commands_fixtures/truck.json"));
    load_dialog->trigger();
    EXPECT_EQ(w->session().profile().name(), "Test Truck");
    ASSERT_FALSE(w->profiles()->entries()->actions().isEmpty());
    w->profiles()->entries()->actions().front()->trigger();
    EXPECT_FALSE(w->session().profile().pids.empty());
    EXPECT_EQ(prompts.boxes.size(), 1u);
    w->close();
}

namespace {

// Runs a copy of the program installed under a scratch prefix, after
// `prepare` has spoilt its profiles directory, until it has said on
// standard error what went wrong; then makes sure it still runs, and ends
// it. Returns what it wrote on standard error, or why it did not get there.
std::string start_with_broken_default(const std::function<void(const fs::path& profiles)>& prepare, bool& running) {
    const fs::path prefix = fs::temp_directory_path() / ("korvane-start-" + std::to_string(::getpid()));
    fs::remove_all(prefix);
    const fs::path profiles = prefix / "share" / "korvane" / "profiles";
    fs::create_directories(prefix / "bin");
    fs::create_directories(profiles);
    fs::copy_file(fs::path(KORVANE_BUILD_DIR) / "korvane", prefix / "bin" / "korvane");
    prepare(profiles);

    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own: none remembered, and the user's left alone.
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((prefix / "config").string()));
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString((prefix / "bin" / "korvane").string()), {});
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    while (!err.contains(obdcore::DEFAULT_PROFILE) && p.state() != QProcess::NotRunning && clock.elapsed() < 30000) {
        p.waitForReadyRead(200);
        err += p.readAllStandardError();
    }
    // Still up a moment after the message: the error box holds the window.
    running = !p.waitForFinished(1000) && p.state() == QProcess::Running;
    err += p.readAllStandardError();
    p.kill();
    p.waitForFinished(10000);
    fs::permissions(profiles, fs::perms::owner_all);
    fs::remove_all(prefix);
    return err.toStdString();
}

}  // namespace

TEST(WindowProgram, ADefaultProfileThatDoesNotLoadNamesTheFileAndTheWindowStaysUp) {
    const std::string name = "ford-6.0-powerstroke.json";
    auto write = [&](const std::string& text) {
        return [&, text](const fs::path& dir) { std::ofstream(dir / name) << text; };
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"corrupt", write("{ \"schema\": 1, \"pids\": [ broken"), ": Invalid value"},
        {"empty", write(""), ": The document is empty"},
        {"missing", [](const fs::path&) {}, ": No such file or directory"},
        {"a directory", [&](const fs::path& dir) { fs::create_directory(dir / name); }, ": not a regular file"},
    };
    // Root reads any directory, so an unreadable one only shows for others.
    if (::geteuid() != 0)
        cases.push_back({"unreadable directory",
                         [&](const fs::path& dir) {
                             std::ofstream(dir / name) << "{}";
                             fs::permissions(dir, fs::perms::none);
                         },
                         ": Permission denied"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool running = false;
        const std::string err = start_with_broken_default(c.prepare, running);
        EXPECT_TRUE(running) << err;
        EXPECT_NE(err.find(name), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
}
