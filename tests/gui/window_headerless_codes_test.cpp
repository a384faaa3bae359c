// Diagnostics → Read Codes through the real serial link to a fake adapter
// that says OK to ATH1 but goes on answering without headers, as some clone
// adapters do: the codes show, whether the vehicle answers in 50 ms or in
// 2 s, the progress dialog closes, and a failing read says so once.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QProgressDialog>
#include <QTreeWidget>
#include <algorithm>

#include "commands/codes_commands.hpp"
#include "fakes/fake_adapter.hpp"
#include "link/elm_link.hpp"
#include "window_fixture.hpp"

using namespace window_test;
using obdcore::testing::FakeAdapter;
using obdcore::testing::Reply;

namespace {

// Prompts that also note each dialog shown and the code rows of its tree.
class DialogPrompts : public RecordingPrompts {
public:
    struct Dialog {
        std::string title;
        std::vector<std::vector<std::string>> rows;  // code, description, system, module
    };
    std::vector<Dialog> dialogs;

    int exec(QDialog* dlg) override {
        Dialog seen{dlg->windowTitle().toStdString(), {}};
        if (auto* t = dlg->findChild<QTreeWidget*>())
            for (int g = 0; g < t->topLevelItemCount(); ++g)
                for (int c = 0; c < t->topLevelItem(g)->childCount(); ++c) {
                    auto* r = t->topLevelItem(g)->child(c);
                    if (!r->data(0, Qt::UserRole).isNull())
                        seen.rows.push_back({r->text(0).toStdString(), r->text(1).toStdString(),
                                             r->text(2).toStdString(), r->text(3).toStdString()});
                }
        dialogs.push_back(seen);
        return QDialog::Rejected;
    }
    int boxes(const std::string& title) const {
        return static_cast<int>(std::count_if(shown.begin(), shown.end(), [&](const Shown& s) { return s.title == title; }));
    }
};

// The adapter: set-up commands answered OK, the vehicle on CAN, and every
// OBD answer without headers whatever ATH1 said.
void answer_headerless(FakeAdapter& fake, double codes_delay) {
    fake.otherwise([](const std::string& cmd) {
        return cmd.rfind("AT", 0) == 0 ? Reply::lines({"OK"}) : Reply::lines({"NO DATA"});
    });
    fake.on("ATI", Reply::lines({"ELM327 v1.5"}));
    fake.on("ATDPN", Reply::lines({"A6"}));
    fake.on("0100", Reply::lines({"41 00 BE 3E B8 11"}));
    // The poll with and without the expected-answer count.
    for (const char* poll : {"221234", "2212341"}) fake.on(poll, Reply::lines({"62 12 34 01 02"}));
    fake.on("0101", Reply::lines({"41 01 81 07 65 04"}));
    fake.on("03", Reply::raw("43 01 01 48\r\r>", codes_delay));
    fake.on("07", Reply::lines({"47 00"}));
    fake.on("0A", Reply::lines({"4A 00"}));
}

class HeaderlessCodesTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui::set_prompts(&prompts);
        obdcore::Profile prof = test_profile();
        prof.dtcs.push_back(obdcore::Dtc{"P0148", "Fuel Delivery Error"});
        auto session = std::make_unique<app::Session>(std::move(prof));
        session->set_link_factory([](const std::optional<std::string>& port, int baud) {
            return std::static_pointer_cast<obdcore::AdapterLink>(std::make_shared<obdcore::ElmLink>(port, baud));
        });
        w = std::make_unique<gui::MainWindow>(std::move(session));
        w->show();
        w->connection_bar()->port_list()->setEditText(QString::fromStdString(fake.path()));
    }
    void TearDown() override {
        w.reset();
        gui::set_prompts(nullptr);
    }
    void connect_and_poll() {
        w->toggle_connect();
        ASSERT_TRUE(wait_until([&] { return w->session().state() != app::State::connecting; }, 10000));
        ASSERT_EQ(w->session().state(), app::State::polling);
    }
    // Read Codes from the menu, until the work has ended and a second
    // outcome would have come; notes whether the progress dialog showed.
    void read_codes() {
        progress_seen = false;
        w->actions().read_codes->trigger();
        ASSERT_TRUE(wait_until(
            [&] {
                if (QProgressDialog* d = w->codes()->progress_dialog()) progress_seen = progress_seen || d->isVisible();
                return !w->codes()->busy();
            },
            15000));
        QTest::qWait(100);
        EXPECT_EQ(w->codes()->progress_dialog(), nullptr);
        for (QProgressDialog* d : w->findChildren<QProgressDialog*>()) EXPECT_FALSE(d->isVisible());
    }

    FakeAdapter fake;
    DialogPrompts prompts;
    std::unique_ptr<gui::MainWindow> w;
    bool progress_seen = false;
};

}  // namespace

TEST_F(HeaderlessCodesTest, CodesShowWhetherTheAnswerIsQuickOrSlow) {
    for (double delay : {0.05, 2.0}) {
        SCOPED_TRACE(delay);
        answer_headerless(fake, delay);
        prompts.dialogs.clear();
        prompts.shown.clear();
        if (!w->session().is_connected()) connect_and_poll();
        read_codes();
        if (delay > 1) {
            EXPECT_TRUE(progress_seen) << "a slow read shows its progress";
        }
        EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.front().title << ": " << prompts.shown.front().text;
        ASSERT_EQ(prompts.dialogs.size(), 1u);
        EXPECT_EQ(prompts.dialogs[0].title, "Trouble Codes");
        // The headers-off form: one ECU, no module name.
        EXPECT_EQ(prompts.dialogs[0].rows,
                  (std::vector<std::vector<std::string>>{{"P0148", "Fuel Delivery Error", "powertrain", ""}}));
        const auto sent = fake.received();
        for (const char* request : {"ATH1", "03", "07", "0A"})
            EXPECT_NE(std::find(sent.begin(), sent.end(), request), sent.end()) << request;
        EXPECT_EQ(w->status_text().toStdString(), "Read codes: 1 found.");
        EXPECT_EQ(w->session().state(), app::State::polling);
    }
}

// An answer that cannot be read fails the read: "Read failed" once, no
// codes dialog, and polling goes on.
TEST_F(HeaderlessCodesTest, FailingReadSaysSoOnce) {
    answer_headerless(fake, 0.05);
    fake.on("07", Reply::raw("\x01GARBAGE\r\r>"));
    connect_and_poll();
    read_codes();
    EXPECT_EQ(prompts.boxes("Read failed"), 1);
    EXPECT_EQ(prompts.shown.size(), 1u);
    EXPECT_TRUE(prompts.dialogs.empty());
    EXPECT_EQ(w->session().state(), app::State::polling);
}
