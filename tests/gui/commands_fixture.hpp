// A window over a test profile in a profiles directory of its own, with the
// prompts answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "app/session.hpp"
#include "commands/capture_commands.hpp"
#include "commands/codes_commands.hpp"
#include "commands/profile_commands.hpp"
#include "fake_prompts.hpp"
#include "main_window.hpp"
#include "panels/connection_bar.hpp"
#include "panels/live_views.hpp"
#include "panels/signal_browser.hpp"
#include "profile/files.hpp"

namespace gui::testing {

inline QString fixture(const QString& name) {
    return QStringLiteral(KORVANE_TEST_DIR "/gui/commands_fixtures/") + name;
}

// Waits (with the event loop running) until `done` holds; generous, since
// the machine is shared.
inline bool wait_for(const std::function<bool()>& done, int ms = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_qapp();
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QDir(tmp.path()).mkdir("profiles"));
        profiles = tmp.filePath("profiles");
        for (const char* name : {"truck.json", "broken.json", "unnamed.json"})
            ASSERT_TRUE(QFile::copy(fixture(name), profile_path(name)));
        auto session =
            std::make_unique<app::Session>(obdcore::load_profile(profile_path("truck.json").toStdString()));
        win = std::make_unique<MainWindow>(std::move(session));
        win->profiles()->set_profiles_dir(profiles.toStdString());
        win->profiles()->rebuild_menu();
    }
    void TearDown() override {
        if (win && win->session().is_connected()) win->disconnect_session();
        win.reset();
    }

    QString profile_path(const QString& name) const { return profiles + "/" + name; }
    QString status_text() const { return win->status_text(); }
    void connect_mock() {
        win->connection_bar()->mock_box()->setChecked(true);
        win->toggle_connect();
        run_until([this] { return win->session().state() != app::State::connecting; });
        ASSERT_TRUE(win->session().is_connected());
    }
    // Runs the event loop until `done` holds (at most 5 s).
    static void run_until(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(done());
    }
    // Runs the event loop until the trouble-code work under way has ended.
    void wait_for_codes() {
        run_until([this] { return !win->codes()->busy(); });
    }

    FakePrompts prompts;
    QTemporaryDir tmp;
    QString profiles;
    std::unique_ptr<MainWindow> win;
};

}  // namespace gui::testing
