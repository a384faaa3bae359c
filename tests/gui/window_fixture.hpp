// Shared pieces of the window tests: the QApplication, a small profile with
// a signal in every interesting corner, answered prompts, and a fixture that
// builds a MainWindow over that profile.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../obdcore/fake_link.hpp"
#include "controller.hpp"
#include "main_window.hpp"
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
        if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    }
    std::unique_ptr<QApplication> app;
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

// Groups deliberately out of display order, with two groups that have no
// caption; presets list their keys in another order than the profile.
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
    prof.pids.push_back(pid("RAW", "Raw counter", "zeta", ""));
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
        auto ctl = std::make_unique<gui::Controller>(test_profile());
        link = std::make_shared<obdcore::testing::FakeLink>();
        ctl->make_link = [this](const std::optional<std::string>& port, int baud) {
            asked_port = port;
            asked_baud = baud;
            if (fail_connect) throw std::runtime_error(fail_connect);
            return std::static_pointer_cast<obdcore::AdapterLink>(link);
        };
        w = std::make_unique<gui::MainWindow>(std::move(ctl));
        w->resize(1150, 700);
        w->show();
    }
    void TearDown() override {
        w.reset();
        gui::set_prompts(nullptr);
    }

    // Connects through the Connect button to the fake adapter.
    void connect_fake() {
        w->mock_chk->setChecked(false);
        w->_toggle_connect();
        ASSERT_TRUE(w->ctl->connected);
    }
    // The window believes it is connected, with no polling thread: the
    // store is filled by the test alone.
    void pretend_connected() {
        w->ctl->connected = true;
        w->ctl->t0 = obdcore::wall_clock();
        w->_enable_presets(true);
    }
    QTreeWidgetItem* row(const std::string& key) { return *w->_items.find(key); }
    void tick(const std::string& key) { row(key)->setCheckState(0, Qt::Checked); }
    void untick(const std::string& key) { row(key)->setCheckState(0, Qt::Unchecked); }

    RecordingPrompts prompts;
    std::shared_ptr<obdcore::testing::FakeLink> link;
    std::optional<std::string> asked_port;
    int asked_baud = 0;
    const char* fail_connect = nullptr;
    std::unique_ptr<gui::MainWindow> w;
};

}  // namespace window_test
