// The window against a fake ELM327 on a pseudo-terminal, through the real
// serial link: it keeps answering while it connects, reads codes and waits
// on a silent or slow adapter, and Cancel, a vanished adapter and closing
// the window all end the wait at once.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <qpa/qwindowsysteminterface.h>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "commands/codes_commands.hpp"
#include "commands/vehicle_commands.hpp"
#include "fakes/fake_adapter.hpp"
#include "link/elm_link.hpp"
#include "window_fixture.hpp"

using namespace window_test;
using obdcore::testing::FakeAdapter;
using obdcore::testing::Reply;

namespace {

using Steady = std::chrono::steady_clock;

double seconds_since(Steady::time_point t0) { return std::chrono::duration<double>(Steady::now() - t0).count(); }

// Answers the set-up at once; the vehicle answers 0100 and 0105 when
// `vehicle`, else its search finds nothing.
void answer_setup(FakeAdapter& fake, bool vehicle) {
    fake.otherwise([](const std::string&) { return Reply::lines({"OK"}); });
    fake.on("ATI", Reply::lines({"ELM327 v1.5"}));
    fake.on("ATDPN", Reply::lines({"A6"}));
    fake.on("0100", vehicle ? Reply::lines({"4100BE3EB811"}) : Reply::lines({"SEARCHING...", "UNABLE TO CONNECT"}));
    fake.on("221234", Reply::lines({"6212340102"}));  // every signal of the test profile
}

// A window over the test profile whose session opens the real serial link
// (with the product's waits unless a test shortens them).
class AdapterWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui::set_prompts(&prompts);
        open_window(fake.path());
    }
    // A new window whose port field names `port`.
    void open_window(const std::string& port) {
        auto session = std::make_unique<app::Session>(test_profile());
        session->set_link_factory([t = timeouts](const std::optional<std::string>& port, int baud) {
            auto link = std::make_shared<obdcore::ElmLink>(port, baud);
            link->set_timeouts(t);
            return std::static_pointer_cast<obdcore::AdapterLink>(link);
        });
        w = std::make_unique<gui::MainWindow>(std::move(session));
        w->resize(1150, 700);
        w->show();
        w->connection_bar()->port_list()->setEditText(QString::fromStdString(port));
    }
    void TearDown() override {
        w.reset();
        gui::set_prompts(nullptr);
    }

    gui::ConnectionBar* bar() { return w->connection_bar(); }
    app::State state() { return w->session().state(); }
    bool wait_connected() {
        return wait_until([this] { return state() != app::State::connecting; }, 10000) && w->session().is_connected();
    }
    std::vector<QWidget*> locked_controls() {
        return {bar()->port_list(), bar()->rescan_button(), bar()->baud_field(), bar()->mock_box()};
    }

    obdcore::ElmLink::Timeouts timeouts;
    FakeAdapter fake;
    RecordingPrompts prompts;
    std::unique_ptr<gui::MainWindow> w;
};

}  // namespace

// A silent adapter: the window counts the seconds of each step while it
// stays usable, Cancel ends the attempt within half a second with the port
// closed, and closing the window during a second attempt is as quick.
TEST_F(AdapterWindowTest, SilentAdapterCancelThenCloseWhileConnecting) {
    fake.otherwise([](const std::string&) { return Reply::none(); });
    w->statusBar()->showMessage("Exported profile to /tmp/x.json");
    bar()->connect_button()->click();
    EXPECT_EQ(state(), app::State::connecting);
    EXPECT_EQ(bar()->connect_button()->text(), "Cancel");
    EXPECT_EQ(bar()->connect_button()->accessibleName(), "Cancel");
    for (QWidget* c : locked_controls()) EXPECT_FALSE(c->isEnabled()) << c->accessibleName().toStdString();
    EXPECT_TRUE(w->actions().view_gauges->isEnabled());  // the rest of the window stays usable

    // Counting on: the status shows the step and the seconds gone.
    const QRegularExpression progress("^Connecting… looking for the adapter at \\d+ baud \\(1 s\\)$");
    ASSERT_TRUE(wait_until([&] { return progress.match(w->status_text()).hasMatch(); }, 3000)) << w->status_text().toStdString();
    EXPECT_TRUE(fake.port_open());

    auto t0 = Steady::now();
    bar()->connect_button()->click();  // Cancel
    EXPECT_FALSE(bar()->connect_button()->isEnabled());  // pressed once only
    ASSERT_TRUE(wait_until([&] { return state() == app::State::disconnected; }, 2000));
    EXPECT_LT(seconds_since(t0), 0.5);
    EXPECT_FALSE(fake.port_open());
    EXPECT_EQ(w->status_text(), "Connect cancelled.");
    EXPECT_EQ(bar()->connect_button()->text(), "Connect");
    EXPECT_TRUE(bar()->connect_button()->isEnabled());
    for (QWidget* c : locked_controls()) EXPECT_TRUE(c->isEnabled());
    EXPECT_TRUE(prompts.shown.empty());

    // Closing (Quit) while connecting again.
    bar()->connect_button()->click();
    ASSERT_TRUE(wait_until([&] { return fake.port_open(); }));
    QTest::qWait(300);
    t0 = Steady::now();
    w->actions().quit->trigger();
    EXPECT_LT(seconds_since(t0), 0.5);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(state(), app::State::disconnected);
    EXPECT_FALSE(fake.port_open());
    QTest::qWait(100);  // the worker's last report finds nothing to do
    EXPECT_TRUE(prompts.shown.empty());
}

// With the product's own waits: a port where nothing answers fails within
// 5 s with a message naming the port and the rates tried; the status that
// was there comes back.
TEST_F(AdapterWindowTest, SilentPortFailsWithinTheBound) {
    fake.otherwise([](const std::string&) { return Reply::none(); });
    w->statusBar()->showMessage("Exported profile to /tmp/x.json");
    auto t0 = Steady::now();
    w->toggle_connect();
    ASSERT_TRUE(wait_until([&] { return state() != app::State::connecting; }, 10000));
    EXPECT_LT(seconds_since(t0), 5.0);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, "Connect failed");
    EXPECT_EQ(prompts.shown[0].text, "No answer from the adapter on " + fake.path() +
                                         " (tried 38400, 9600, 115200, 230400, 57600, 19200 baud). Check the port, "
                                         "the cable and that the adapter has power.");
    EXPECT_EQ(w->status_text(), "Exported profile to /tmp/x.json");
    EXPECT_FALSE(fake.port_open());
}

// The adapter answers and the vehicle does not: a connection all the same
// (the ignition may be off), saying so plainly, with the rate it found;
// a typed rate is used as given.
TEST_F(AdapterWindowTest, AdapterWithoutVehicleAndTypedRate) {
    answer_setup(fake, false);
    fake.baud = 9600;
    w->toggle_connect();
    ASSERT_TRUE(wait_connected());
    EXPECT_EQ(w->status_text().toStdString(),
              "The vehicle did not answer (UNABLE TO CONNECT) \u2014 is the ignition on?  (ELM327 at 9600 baud)");
    EXPECT_EQ(state(), app::State::polling);
    w->toggle_connect();

    answer_setup(fake, true);
    const auto seen = fake.rates().size();
    bar()->baud_field()->setText("9600");
    w->toggle_connect();
    ASSERT_TRUE(wait_connected());
    EXPECT_EQ(w->status_text().toStdString(), "Connected (ELM327 at 9600 baud)  protocol A6  (ECU answered)  batched "
                                              "requests, answer count in frames");
    // No search for a typed rate: the reset comes first, at that rate.
    const auto received = fake.received();
    const auto rates = fake.rates();
    const auto from = received.begin() + static_cast<std::ptrdiff_t>(seen);
    const auto reset = std::find(from, received.end(), "ATZ");
    ASSERT_NE(reset, received.end());
    EXPECT_EQ(rates.at(static_cast<std::size_t>(reset - received.begin())), 9600);
    EXPECT_EQ(std::find(from, received.end(), "ATI"), received.end());
}

// The adapter vanishes while polling: the window says so at once and offers
// Connect; Read Codes then answers at once with the polling error.
TEST_F(AdapterWindowTest, AdapterVanishesDuringPolling) {
    answer_setup(fake, true);
    w->toggle_connect();
    ASSERT_TRUE(wait_connected());
    ASSERT_TRUE(wait_until([&] { return fake.count("221234") > 0; }));
    w->views()->stop_refresh();  // the news must come from the polling thread itself
    fake.vanish();
    ASSERT_TRUE(wait_until([&] { return w->status_text().startsWith("Polling stopped: "); }));
    EXPECT_NE(w->status_text().toStdString().find(fake.path()), std::string::npos) << w->status_text().toStdString();
    EXPECT_EQ(state(), app::State::polling_failed);
    EXPECT_EQ(bar()->connect_button()->text(), "Connect");

    auto t0 = Steady::now();
    w->actions().read_codes->trigger();
    ASSERT_TRUE(wait_until([&] { return !prompts.shown.empty(); }, 2000));
    EXPECT_LT(seconds_since(t0), 0.5);
    EXPECT_EQ(prompts.shown[0].title, "Read failed");
    EXPECT_EQ(prompts.shown[0].text, "Polling stopped: " + w->session().polling_error().value_or("?"));
    EXPECT_FALSE(w->codes()->busy());
}

// A slow code read: the progress dialog with Cancel appears after half a
// second, Cancel ends the read within half a second and polling goes on.
// Quitting during a second slow read closes within 2.5 s with the
// recording complete.
TEST_F(AdapterWindowTest, SlowCodeReadCancelledThenQuitDuringARead) {
    answer_setup(fake, true);
    fake.on("03", Reply::raw("43 00\r\r>", 1.5));
    w->toggle_connect();
    ASSERT_TRUE(wait_connected());
    w->actions().read_codes->trigger();
    EXPECT_TRUE(w->codes()->busy());
    EXPECT_EQ(w->codes()->progress_dialog(), nullptr);  // not before half a second
    ASSERT_TRUE(wait_until([&] { return w->codes()->progress_dialog() && w->codes()->progress_dialog()->isVisible(); }));
    QProgressDialog* dialog = w->codes()->progress_dialog();
    EXPECT_FALSE(dialog->isModal());  // the window's own close button stays usable
    EXPECT_EQ(dialog->labelText(), "Reading trouble codes…");
    QTest::qWait(200);
    auto t0 = Steady::now();
    dialog->findChild<QPushButton*>()->click();
    ASSERT_TRUE(wait_until([&] { return !w->codes()->busy(); }, 2000));
    EXPECT_LT(seconds_since(t0), 0.5);
    EXPECT_EQ(w->codes()->progress_dialog(), nullptr);
    EXPECT_EQ(w->status_text(), "Read codes cancelled.");
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(state(), app::State::polling);

    const std::string capture = (std::filesystem::temp_directory_path() /
                                 ("korvane-quit-read-" + std::to_string(::getpid()) + ".csv"))
                                    .string();
    w->session().captures().record(capture);
    const int reads = fake.count("03");
    w->actions().read_codes->trigger();
    ASSERT_TRUE(wait_until([&] { return fake.count("03") > reads; }, 5000));
    t0 = Steady::now();
    w->close();
    EXPECT_LT(seconds_since(t0), 2.5);
    EXPECT_EQ(state(), app::State::disconnected);
    EXPECT_FALSE(w->codes()->busy());
    std::string text;
    {
        std::ifstream in(capture);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(text.rfind("t,key,value\n", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
    std::filesystem::remove(capture);
}

// The supported signals are read as a step of the background connect, shown
// in the status bar. Vehicle Information reads in the background too: the
// progress dialog with Cancel after half a second, Cancel within half a
// second with polling going on; quitting during a second read closes at once.
TEST_F(AdapterWindowTest, SupportedSignalsAtConnectAndSlowVehicleInformationCancelled) {
    answer_setup(fake, true);
    fake.on("01201", Reply::raw("41 20 00 00 00 00\r\r>", 1.0));  // with the count of the ECUs that listed it
    fake.on("0902", Reply::raw("49 02 01 41 42 43\r\r>", 1.5));
    w->toggle_connect();
    ASSERT_TRUE(wait_until([&] { return w->status_text().contains("asking which signals the vehicle supports"); }));
    EXPECT_EQ(state(), app::State::connecting);
    ASSERT_TRUE(wait_connected());
    ASSERT_TRUE(w->session().supported_pids());

    w->actions().vehicle_info->trigger();
    EXPECT_TRUE(w->vehicle()->busy());
    EXPECT_EQ(w->vehicle()->progress_dialog(), nullptr);  // not before half a second
    ASSERT_TRUE(
        wait_until([&] { return w->vehicle()->progress_dialog() && w->vehicle()->progress_dialog()->isVisible(); }));
    QProgressDialog* dialog = w->vehicle()->progress_dialog();
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->labelText(), "Reading the vehicle information…");
    ASSERT_TRUE(wait_until([&] { return fake.count("0902") > 0; }));
    QTest::qWait(200);
    auto t0 = Steady::now();
    dialog->findChild<QPushButton*>()->click();
    ASSERT_TRUE(wait_until([&] { return !w->vehicle()->busy(); }, 2000));
    EXPECT_LT(seconds_since(t0), 0.5);
    EXPECT_EQ(w->vehicle()->progress_dialog(), nullptr);
    EXPECT_EQ(w->status_text(), "Vehicle information cancelled.");
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_EQ(state(), app::State::polling);

    const int reads = fake.count("0902");
    w->actions().vehicle_info->trigger();
    ASSERT_TRUE(wait_until([&] { return fake.count("0902") > reads; }, 5000));
    t0 = Steady::now();
    w->close();
    EXPECT_LT(seconds_since(t0), 2.5);
    EXPECT_EQ(state(), app::State::disconnected);
    EXPECT_FALSE(w->vehicle()->busy());
}

// The window's own close button while a read's progress dialog is up (a
// window manager's close request, which Qt refuses to a window that a modal
// dialog blocks): the read is given up, the port released and the window
// closed at once, for each background read.
TEST_F(AdapterWindowTest, CloseButtonDuringAReadEndsIt) {
    const std::pair<const char*, std::function<QProgressDialog*()>> reads[] = {
        {"read codes", [&] { return w->codes()->progress_dialog(); }},
        {"vehicle information", [&] { return w->vehicle()->progress_dialog(); }},
    };
    for (const auto& [name, dialog] : reads) {
        SCOPED_TRACE(name);
        // An adapter of its own: the last one is still busy with its slow answer.
        FakeAdapter adapter;
        answer_setup(adapter, true);
        adapter.on("03", Reply::raw("43 00\r\r>", 5.0));
        adapter.on("0902", Reply::raw("49 02 01 41 42 43\r\r>", 5.0));
        open_window(adapter.path());
        w->toggle_connect();
        ASSERT_TRUE(wait_connected());
        (std::string(name) == "read codes" ? w->actions().read_codes : w->actions().vehicle_info)->trigger();
        ASSERT_TRUE(wait_until([&] { return dialog() && dialog()->isVisible(); }));
        auto t0 = Steady::now();
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(w->windowHandle());
        ASSERT_TRUE(wait_until([&] { return !w->isVisible(); }, 3000)) << "the close was refused";
        EXPECT_LT(seconds_since(t0), 2.5);  // far from the 5 s the answer takes
        EXPECT_EQ(state(), app::State::disconnected);
        EXPECT_FALSE(w->codes()->busy());
        EXPECT_FALSE(w->vehicle()->busy());
        EXPECT_FALSE(adapter.port_open());
        w.reset();
    }
}
