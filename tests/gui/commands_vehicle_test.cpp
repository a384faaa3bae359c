// Diagnostics menu: the Vehicle Information dialog, and the readiness block
// and freeze frame around the codes of the Read Codes dialog, against the
// simulated truck and a link that answers none of it.
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QTableWidget>
#include <QTreeWidget>
#include <map>

#include "commands/vehicle_commands.hpp"
#include "commands_fixture.hpp"
#include "fakes/fake_link.hpp"

namespace gui::testing {
namespace {

// What a shown dialog held, read before it is deleted.
struct Seen {
    QString title;
    std::map<QString, QString> labels;  // by object name, named labels only
    QStringList boxes;                  // group box titles in layout order
    std::vector<QStringList> frame;     // freeze-frame table rows
    int code_rows = 0;                  // children of the codes tree's groups
    QStringList code_texts;             // their descriptions
    // The monitor tests tree: each item as "title|result", children indented.
    QStringList tests;
    std::vector<QColor> test_colours;  // each test row's text colour
};

class VehicleTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        prompts.on_exec = [this](QDialog* dlg) {
            Seen s{dlg->windowTitle(), {}, {}, {}, 0, {}, {}, {}};
            for (QLabel* l : dlg->findChildren<QLabel*>())
                if (!l->objectName().isEmpty()) s.labels[l->objectName()] = l->text();
            for (QGroupBox* b : dlg->findChildren<QGroupBox*>()) s.boxes << b->title();
            if (auto* t = dlg->findChild<QTableWidget*>())
                for (int r = 0; r < t->rowCount(); ++r) s.frame.push_back({t->item(r, 0)->text(), t->item(r, 1)->text()});
            if (auto* t = dlg->findChild<QTreeWidget*>(); t && t->objectName() != "monitor_tests")
                for (int g = 0; g < t->topLevelItemCount(); ++g) {
                    s.code_rows += t->topLevelItem(g)->childCount();
                    for (int c = 0; c < t->topLevelItem(g)->childCount(); ++c)
                        s.code_texts << t->topLevelItem(g)->child(c)->text(1);
                }
            if (auto* t = dlg->findChild<QTreeWidget*>("monitor_tests"))
                for (int g = 0; g < t->topLevelItemCount(); ++g) {
                    QTreeWidgetItem* group = t->topLevelItem(g);
                    s.tests << group->text(0) + "|" + group->text(1);
                    for (int c = 0; c < group->childCount(); ++c) {
                        s.tests << "  " + group->child(c)->text(0) + "|" + group->child(c)->text(1);
                        s.test_colours.push_back(group->child(c)->foreground(0).color());
                    }
                }
            seen.push_back(s);
            return int(QDialog::Rejected);
        };
    }
    // Runs the event loop until the vehicle information read has ended.
    void wait_for_info() {
        run_until([this] { return !win->vehicle()->busy(); });
    }
    // Connected to a link that has none of the vehicle reads.
    void connect_silent() {
        auto link = std::make_shared<obdcore::testing::FakeLink>();
        win->session().set_link_factory([link](const std::optional<std::string>&, int) { return link; });
        win->session().connect(app::ConnectRequest{});
    }

    std::vector<Seen> seen;
};

TEST_F(VehicleTest, VehicleInformationOfTheMock) {
    win->actions().vehicle_info->trigger();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].title, "Not connected");
    EXPECT_TRUE(seen.empty());

    connect_mock();
    win->actions().vehicle_info->trigger();
    wait_for_info();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Vehicle Information");
    const std::map<QString, QString> want{
        {"VIN", "1FTSW21P37EA00148"},
        {"VIN check digit", "valid"},
        {"Model year", "2007"},
        {"Manufacturer", "Ford, North America (WMI 1FT)"},
        {"Calibration IDs (engine)", "MOCK-6.0-PCM"},
        {"CVNs (engine)", "5E0C71A3"},
        {"ECU name (engine)", "ECM-EngineControl"},
        {"In-use performance (engine)",
         "compression ignition: ignition cycles 120, general denominator 80; NMHC catalyst 10/80 (0.12); NOx / SCR "
         "catalyst 0/0; NOx adsorber 0/0; PM filter 12/80 (0.15); Exhaust gas sensor 0/0; EGR / VVT 30/80 (0.38); "
         "Boost pressure 25/80 (0.31); Fuel system 0/0"},
        {"Protocol", "A6 - ISO 15765-4 CAN (11 bit ID, 500 kbaud), found automatically"},
        {"Adapter", "ELM327 v1.5 (simulated)"},
        {"Supported mode 01 PIDs", "01 03 05 0C 1C 20 40 41 51"},
    };
    EXPECT_EQ(seen[0].labels, want);
    EXPECT_EQ(status_text(), "Vehicle information read: VIN 1FTSW21P37EA00148.");
}

TEST_F(VehicleTest, VehicleInformationNotReported) {
    connect_silent();
    win->vehicle()->show_info();
    wait_for_info();
    ASSERT_EQ(seen.size(), 1u);
    for (const char* field : {"VIN", "Calibration IDs", "CVNs", "ECU name", "Adapter", "Supported mode 01 PIDs"})
        EXPECT_EQ(seen[0].labels[field], "not reported") << field;
    EXPECT_EQ(seen[0].labels["Protocol"], "A6 - ISO 15765-4 CAN (11 bit ID, 500 kbaud), found automatically");
}

// Markup in what the vehicle sends is shown as text.
TEST_F(VehicleTest, VehicleTextIsNeverMarkup) {
    obdcore::VehicleInfo info;
    info.vin = "<b>X</b>";
    std::unique_ptr<QDialog> dlg(win->vehicle()->info_dialog(info));
    auto* vin = dlg->findChild<QLabel*>("VIN");
    ASSERT_TRUE(vin);
    EXPECT_EQ(vin->textFormat(), Qt::PlainText);
    EXPECT_TRUE(vin->text().startsWith("<b>X</b>  (unchecked: '<' at position 1, 'b' at position 2")) << vin->text().toStdString();
    EXPECT_TRUE(vin->text().endsWith("; 8 characters, not 17)")) << vin->text().toStdString();
}

// Readiness above the codes, the freeze frame below them with the
// profile's names and units.
TEST_F(VehicleTest, ReadCodesShowsReadinessAndFreezeFrame) {
    connect_mock();
    win->codes()->read_codes();
    wait_for_codes();
    ASSERT_EQ(seen.size(), 1u);
    const Seen& s = seen[0];
    EXPECT_EQ(s.code_rows, 3);  // the codes are still there: P0148 and two empty groups
    EXPECT_EQ(s.boxes, QStringList({"Readiness", QString::fromUtf8("Freeze frame \u2014 stored by P0148: Fuel delivery error")}));
    const std::map<QString, QString> want{
        {"readiness_summary", "MIL on, 1 stored code, compression ignition"},
        {"status:Misfire", "complete"},
        {"status:Fuel system", "complete"},
        {"status:Components", "complete"},
        {"status:NMHC catalyst", "complete"},
        {"status:NOx / SCR aftertreatment", "not supported"},
        {"status:Boost pressure", "complete"},
        {"status:Exhaust gas sensor", "not supported"},
        {"status:PM filter", "not supported"},
        {"status:EGR / VVT system", "incomplete"},
        {"cycle:Misfire", "complete"},
        {"cycle:Fuel system", "complete"},
        {"cycle:Components", "complete"},
        {"cycle:NMHC catalyst", "complete"},
        {"cycle:NOx / SCR aftertreatment", "disabled this cycle"},
        {"cycle:Boost pressure", "disabled this cycle"},
        {"cycle:Exhaust gas sensor", "disabled this cycle"},
        {"cycle:PM filter", "disabled this cycle"},
        {"cycle:EGR / VVT system", "incomplete"},
    };
    EXPECT_EQ(s.labels, want);
    // The truck was built before permanent codes.
    EXPECT_EQ(s.code_texts, QStringList({"Fuel delivery error", "(no codes)", "(not supported by this vehicle)"}));
    EXPECT_EQ(s.frame, (std::vector<QStringList>{{"Engine Speed", "180 rpm"}, {"Coolant Temp", "40 C"}}));
    EXPECT_EQ(status_text(), "Read codes: 1 found.");
}

// The freeze frame shows temperatures in the unit the window shows them.
TEST_F(VehicleTest, FreezeFrameInFahrenheit) {
    win->set_fahrenheit(true);
    connect_mock();
    win->codes()->read_codes();
    wait_for_codes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].frame, (std::vector<QStringList>{{"Engine Speed", "180 rpm"}, {"Coolant Temp", "104 F"}}));
}

TEST_F(VehicleTest, ReadCodesWithoutReadinessOrFreezeFrame) {
    connect_silent();
    win->codes()->read_codes();
    wait_for_codes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].labels, (std::map<QString, QString>{{"readiness_summary", "not reported"}}));
    EXPECT_EQ(seen[0].boxes, QStringList({"Readiness", "Freeze frame"}));
    EXPECT_TRUE(seen[0].frame.empty());
    EXPECT_EQ(seen[0].code_rows, 3);
}

// Monitor Tests…: a group per monitor, the failed test's group first and
// its test in red.
TEST_F(VehicleTest, MonitorTestsFailedFirst) {
    win->vehicle()->show_monitor_tests();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].title, "Not connected");

    connect_mock();
    win->vehicle()->show_monitor_tests();
    run_until([this] { return !win->vehicle()->busy(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Monitor Tests");
    EXPECT_EQ(seen[0].tests, QStringList({"Boost pressure control bank 1 (engine)|FAILED", "  Manufacturer test $81|FAILED",
                                          "EGR bank 1 (engine)|", "  Manufacturer test $80|passed"}));
    ASSERT_EQ(seen[0].test_colours.size(), 2u);
    EXPECT_NE(seen[0].test_colours[0], seen[0].test_colours[1]);
    EXPECT_EQ(status_text(), "Monitor tests read: 1 failed.");
}

// A vehicle without mode 06 says so.
TEST_F(VehicleTest, MonitorTestsNotReported) {
    connect_silent();
    win->vehicle()->show_monitor_tests();
    run_until([this] { return !win->vehicle()->busy(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].labels["no_tests"], "The vehicle does not report monitor tests (mode 06).");
}

}  // namespace
}  // namespace gui::testing
