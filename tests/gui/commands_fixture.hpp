// A window over a test profile in a profiles directory of its own, with the
// prompts answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <memory>

#include "controller.hpp"
#include "fake_prompts.hpp"
#include "main_window.hpp"
#include "profile.hpp"

namespace gui::testing {

inline QString fixture(const QString& name) {
    return QStringLiteral(KORVANE_TEST_DIR "/gui/commands_fixtures/") + name;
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
        auto ctl = std::make_unique<Controller>(obdcore::load_profile(profile_path("truck.json").toStdString()));
        win = std::make_unique<MainWindow>(std::move(ctl));
        win->profiles_dir_override = profiles.toStdString();
        win->_rebuild_profile_menu();
    }
    void TearDown() override {
        if (win && win->ctl->connected) win->_disconnect();
        win.reset();
    }

    QString profile_path(const QString& name) const { return profiles + "/" + name; }
    QString status_text() const { return win->status->currentMessage(); }
    void connect_mock() {
        win->mock_chk->setChecked(true);
        win->_toggle_connect();
        ASSERT_TRUE(win->ctl->connected);
    }

    FakePrompts prompts;
    QTemporaryDir tmp;
    QString profiles;
    std::unique_ptr<MainWindow> win;
};

}  // namespace gui::testing
