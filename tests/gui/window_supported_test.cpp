// Signals the vehicle lacks: greyed in the browser, impossible to tick by
// click, by preset or otherwise, and tickable again after disconnecting.
#include <QStyle>
#include <QStyleOptionViewItem>

#include "window_fixture.hpp"

using namespace window_test;

namespace {

obdcore::Pid mode01(std::string key, std::string name, std::string pid) {
    auto p = window_test::pid(std::move(key), std::move(name), "engine", "x");
    p.mode = "01";
    p.pid = std::move(pid);
    p.nbytes = 1;
    return p;
}

// The test profile with two mode 01 signals; the vehicle announces only
// PID 0D, so fuel pressure (0A) is the one it lacks.
class SupportedTest : public WindowTest {
protected:
    void SetUp() override {
        gui::set_prompts(&prompts);
        obdcore::Profile prof = test_profile();
        prof.pids.push_back(mode01("SPEED", "Vehicle speed", "0D"));
        prof.pids.push_back(mode01("FUEL_P", "Fuel pressure", "0A"));
        auto keys = [](std::vector<std::string> ks) {
            std::vector<obdcore::Json> out;
            for (auto& k : ks) out.push_back(obdcore::Json::string(k));
            return obdcore::Json::array(std::move(out));
        };
        prof.presets = obdcore::Json::object({{"first", keys({"FUEL_P", "SPEED", "ICP"})},
                                              {"fuel", keys({"FUEL_P", "BOOST"})}});
        link = std::make_shared<obdcore::testing::FakeLink>();
        link->replies["0100"] = {"41 00 00 08 00 00"};  // PID 0D
        auto session = std::make_unique<app::Session>(prof);
        session->set_link_factory([this](const std::optional<std::string>&, int) {
            return std::static_pointer_cast<obdcore::AdapterLink>(link);
        });
        w = std::make_unique<gui::MainWindow>(std::move(session));
        w->resize(1150, 700);
        w->show();
    }

    // Where a click lands on a row's check box.
    QPoint check_box_of(QTreeWidgetItem* item) {
        QTreeWidget* tree = w->browser()->tree();
        const QRect r = tree->visualItemRect(item);
        QStyleOptionViewItem opt;
        opt.initFrom(tree);
        opt.rect = QRect(r.left(), r.top(), tree->columnWidth(0), r.height());
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        return tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, tree).center();
    }
    void click_check_box(const std::string& key) {
        QTest::mouseClick(w->browser()->tree()->viewport(), Qt::LeftButton, {}, check_box_of(row(key)));
    }
};

}  // namespace

TEST_F(SupportedTest, AnUnsupportedSignalCannotBeTicked) {
    tick("FUEL_P");  // while disconnected every signal can be ticked
    ASSERT_TRUE(views()->curves().contains("FUEL_P"));
    const QString own_tip = row("FUEL_P")->toolTip(0);

    connect_fake();
    QTreeWidgetItem* lacking = row("FUEL_P");
    EXPECT_FALSE(lacking->flags() & (Qt::ItemIsUserCheckable | Qt::ItemIsEnabled));
    EXPECT_EQ(lacking->toolTip(0), "Not supported by this vehicle");
    EXPECT_EQ(lacking->checkState(0), Qt::Unchecked);
    // The first preset skipped it; its earlier curve is gone; mode 22 and
    // derived signals and the supported mode 01 one are untouched.
    EXPECT_EQ(views()->curves().keys(), (std::vector<std::string>{"ICP", "SPEED"}));
    EXPECT_EQ(session().subscribed(), (std::set<std::string>{"ICP", "SPEED"}));
    for (const char* key : {"SPEED", "ICP", "BOOST", "RAW"})
        EXPECT_EQ(row(key)->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled) << key;

    // The same click that ticks a supported signal does nothing here.
    untick("SPEED");
    click_check_box("SPEED");
    ASSERT_EQ(row("SPEED")->checkState(0), Qt::Checked) << "the click missed the check box";
    click_check_box("FUEL_P");
    EXPECT_EQ(lacking->checkState(0), Qt::Unchecked);

    // Nor does any other way of setting the mark, or a preset that lists it.
    lacking->setCheckState(0, Qt::Checked);
    EXPECT_EQ(lacking->checkState(0), Qt::Unchecked);
    w->apply_preset("fuel");
    EXPECT_EQ(lacking->checkState(0), Qt::Unchecked);
    EXPECT_EQ(views()->curves().keys(), std::vector<std::string>{"BOOST"});
    EXPECT_FALSE(session().subscribed().count("FUEL_P"));

    // Disconnected, the row is an ordinary one again.
    w->toggle_connect();
    EXPECT_EQ(lacking->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    EXPECT_EQ(lacking->toolTip(0), own_tip);
    tick("FUEL_P");
    EXPECT_TRUE(views()->curves().contains("FUEL_P"));
}

// A vehicle that does not answer the bitmaps loses no signal.
TEST_F(SupportedTest, UnknownSupportGreysNothing) {
    link->replies.clear();
    connect_fake();
    EXPECT_EQ(row("FUEL_P")->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    EXPECT_EQ(views()->curves().keys(), (std::vector<std::string>{"ICP", "SPEED", "FUEL_P"}));
}
