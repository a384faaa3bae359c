// Shared pieces of the window tests: the QApplication, a small profile with
// a signal in every interesting corner, answered prompts, and a fixture that
// builds a MainWindow over that profile.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/session.hpp"
#include "fakes/fake_link.hpp"
#include "main_window.hpp"
#include "panels/connection_bar.hpp"
#include "panels/live_views.hpp"
#include "panels/signal_browser.hpp"
#include "prompts.hpp"

namespace window_test {

// One QApplication for the whole test program, on the offscreen platform.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        // Lives until the process ends, like the other test helpers' ones.
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
};

inline obdcore::Pid pid(std::string key, std::string name, std::string group, std::string unit,
                        std::string confidence = "verified") {
    obdcore::Pid p(std::move(key), std::move(name));
    p.group = std::move(group);
    p.unit = std::move(unit);
    p.confidence = std::move(confidence);
    p.pid = "1234";
    return p;
}

// Groups named out of their usual order and signals of one group apart,
// with two groups that have no caption; presets list their keys in another
// order than the profile.
inline obdcore::Profile test_profile() {
    obdcore::Profile prof;
    prof.meta = obdcore::Json::object({{"name", obdcore::Json::string("Test truck")}});
    auto ect = pid("ECT", "Coolant temp", "engine", "C");
    ect.vmin = obdcore::Number(-40);
    ect.vmax = obdcore::Number(150);
    ect.warn_hi = obdcore::Number(105);
    ect.notes = "head gaskets";
    prof.pids.push_back(ect);
    prof.pids.push_back(pid("BOOST", "Boost", "air", "psi", "tentative"));
    auto raw = pid("RAW", "Raw counter", "zeta", "");
    raw.states.add("3", 3, "Three");
    raw.states.add("7", 7, "Seven");
    prof.pids.push_back(raw);
    auto icp = pid("ICP", "Injection control pressure", "fuel", "psi", "doc");
    icp.vmin = obdcore::Number(100);
    icp.vmax = obdcore::Number(300);
    prof.pids.push_back(icp);
    prof.pids.push_back(pid("RPM", "Engine speed", "engine", "rpm", "odd"));
    auto flat = pid("FLAT", "Flat range", "alpha", "degC");
    flat.vmin = obdcore::Number(5);
    flat.vmax = obdcore::Number(5);
    prof.pids.push_back(flat);
    prof.pids.push_back(pid("VOLT", "Battery", "power", "V"));
    auto keys = [](std::vector<std::string> ks) {
        std::vector<obdcore::Json> out;
        for (auto& k : ks) out.push_back(obdcore::Json::string(k));
        return obdcore::Json::array(std::move(out));
    };
    prof.presets = obdcore::Json::object({{"crank", keys({"RPM", "NOPE", "ICP", "ECT"})},
                                          {"BOOST run", keys({"BOOST", "RPM"})}});
    return prof;
}

// Prompts that never open a window: every question is recorded and answered.
class RecordingPrompts : public gui::Prompts {
public:
    struct Shown {
        std::string kind, title, text;
    };
    std::vector<Shown> shown;

    void information(QWidget*, const QString& t, const QString& x) override { add("information", t, x); }
    void critical(QWidget*, const QString& t, const QString& x) override { add("critical", t, x); }
    void about(QWidget*, const QString& t, const QString& x) override { add("about", t, x); }
    QMessageBox::StandardButton question(QWidget*, const QString& t, const QString& x, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override {
        add("question", t, x);
        return QMessageBox::No;
    }
    QString open_file(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString save_file(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString save_file_as(QWidget*, const QString&, const QString&, const QString&, QString&) override { return {}; }
    int choose(QWidget*, const QString& t, const QString& x, const QStringList& choices, int) override {
        add("choose", t, x);
        return static_cast<int>(choices.size()) - 1;
    }
    int exec(QDialog*) override { return 0; }

private:
    void add(const char* kind, const QString& t, const QString& x) {
        shown.push_back({kind, t.toStdString(), x.toStdString()});
    }
};

// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
inline bool wait_until(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return done();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui::set_prompts(&prompts);
        // The session's clock runs with the wall clock, shifted by what a
        // test lets pass with advance().
        auto session = std::make_unique<app::Session>(
            profile(), [this] { return obdcore::wall_clock() + offset.load(); });
        link = std::make_shared<obdcore::testing::FakeLink>();
        // Runs on the connect worker: it only records what it was asked.
        session->set_link_factory([this](const std::optional<std::string>& port, int baud) {
            asked_port = port;
            asked_baud = baud;
            if (fail_connect) throw std::runtime_error(fail_connect);
            return std::static_pointer_cast<obdcore::AdapterLink>(link);
        });
        w = std::make_unique<gui::MainWindow>(std::move(session));
        w->resize(1150, 700);
        w->show();
    }
    void TearDown() override {
        w.reset();
        gui::set_prompts(nullptr);
    }

    // The profile the window's session starts with.
    virtual obdcore::Profile profile() const { return test_profile(); }

    gui::ConnectionBar* bar() { return w->connection_bar(); }
    gui::LiveViews* views() { return w->views(); }
    app::Session& session() { return w->session(); }

    // Runs the event loop until the connect under way has ended.
    void wait_for_connect() {
        ASSERT_TRUE(wait_until([this] { return session().state() != app::State::connecting; }));
    }
    // Connects through the Connect button to the fake adapter.
    void connect_fake() {
        bar()->mock_box()->setChecked(false);
        w->toggle_connect();
        wait_for_connect();
        ASSERT_TRUE(session().is_connected());
    }
    // Connected to the fake adapter with no polling thread and no refresh
    // timer: the store is filled by the test alone, and views()->refresh()
    // runs when the test says.
    void pretend_connected() {
        session().connect(app::ConnectRequest{});
        bar()->show_connected(true);
    }
    // The session's clock moves on by `seconds`.
    void advance(double seconds) { offset = offset.load() + seconds; }
    QTreeWidgetItem* row(const std::string& key) { return w->browser()->row(key); }
    void tick(const std::string& key) { row(key)->setCheckState(0, Qt::Checked); }
    void untick(const std::string& key) { row(key)->setCheckState(0, Qt::Unchecked); }

    RecordingPrompts prompts;
    std::shared_ptr<obdcore::testing::FakeLink> link;
    std::atomic<double> offset{0.0};
    std::optional<std::string> asked_port;
    int asked_baud = -1;
    const char* fail_connect = nullptr;
    std::unique_ptr<gui::MainWindow> w;
};

}  // namespace window_test
