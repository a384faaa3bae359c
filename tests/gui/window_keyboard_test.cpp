// The window from the keyboard: Space and Return stay with the focused row
// or button, Pause has a key of its own, and the Vehicle menu does what the
// connection bar does.
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <future>

#include "window_fixture.hpp"

using namespace window_test;

namespace {

class KeyboardTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    }
    // The tree with the focus on `key`'s row.
    QTreeWidget* focus_row(const std::string& key) {
        QTreeWidget* tree = w->browser()->tree();
        tree->setFocus();
        tree->setCurrentItem(row(key));
        return tree;
    }
};

// Space on a focused row ticks it: it is no longer the window's Pause key,
// which has a key no control uses.
TEST_F(KeyboardTest, SpaceOnAFocusedRowTicksItAndCtrlSpacePauses) {
    pretend_connected();
    views()->start_refresh();
    ASSERT_TRUE(w->actions().pause->isEnabled());

    QTreeWidget* tree = focus_row("BOOST");
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(row("BOOST")->checkState(0), Qt::Checked);
    EXPECT_TRUE(views()->curves().contains("BOOST"));
    EXPECT_FALSE(views()->paused());
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(row("BOOST")->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(views()->curves().contains("BOOST"));

    QTest::keyClick(tree, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(views()->paused());
    EXPECT_EQ(row("BOOST")->checkState(0), Qt::Unchecked);
}

// Return ticks a focused row and presses a focused preset button; a row
// the vehicle does not support stays unticked.
TEST_F(KeyboardTest, ReturnActivatesRowsAndPresetButtons) {
    QTreeWidget* tree = focus_row("ICP");
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(row("ICP")->checkState(0), Qt::Checked);
    QTest::keyClick(tree, Qt::Key_Enter);
    EXPECT_EQ(row("ICP")->checkState(0), Qt::Unchecked);
    w->browser()->mark_unsupported({"VOLT"});
    QTest::keyClick(focus_row("VOLT"), Qt::Key_Return);
    EXPECT_EQ(row("VOLT")->checkState(0), Qt::Unchecked);

    pretend_connected();
    QPushButton* boost_run = bar()->preset_buttons().at(1);
    boost_run->setFocus();
    QTest::keyClick(boost_run, Qt::Key_Return);
    EXPECT_TRUE(wait_until([&] { return views()->curves().contains("BOOST"); }));
    EXPECT_TRUE(views()->curves().contains("RPM"));
    EXPECT_FALSE(views()->curves().contains("ICP"));
}

// Ctrl+K connects and disconnects, Ctrl+1 applies the first preset; the
// menu's entries follow what the connection is doing.
TEST_F(KeyboardTest, VehicleMenuConnectsAndAppliesPresets) {
    QAction* connect_action = w->actions().vehicle_connect;
    EXPECT_EQ(connect_action->text(), "Connect");
    for (QAction* preset : w->preset_actions()) EXPECT_FALSE(preset->isEnabled());

    QTest::keyClick(w.get(), Qt::Key_K, Qt::ControlModifier);
    wait_for_connect();
    ASSERT_TRUE(session().is_connected());
    EXPECT_EQ(connect_action->text(), "Disconnect");
    EXPECT_FALSE(w->actions().vehicle_cancel->isEnabled());
    for (QAction* preset : w->preset_actions()) EXPECT_TRUE(preset->isEnabled());

    QTest::keyClick(w.get(), Qt::Key_2, Qt::ControlModifier);  // "BOOST run"
    EXPECT_TRUE(row("BOOST")->checkState(0) == Qt::Checked && row("RPM")->checkState(0) == Qt::Checked);
    EXPECT_EQ(row("ICP")->checkState(0), Qt::Unchecked);
    QTest::keyClick(w.get(), Qt::Key_1, Qt::ControlModifier);  // "crank"
    EXPECT_EQ(row("ICP")->checkState(0), Qt::Checked);
    EXPECT_EQ(row("BOOST")->checkState(0), Qt::Unchecked);

    QTest::keyClick(w.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(session().is_connected());
    EXPECT_EQ(connect_action->text(), "Connect");
    EXPECT_EQ(bar()->connect_button()->accessibleName(), "Connect");
}

// While a connect is under way the menu offers Cancel, and the Connect
// button is announced as the Cancel it shows.
TEST_F(KeyboardTest, CancelWhileConnecting) {
    // The port opens only when the test says.
    std::promise<void> open_port;
    std::shared_future<void> opened = open_port.get_future().share();
    session().set_link_factory([fake = link, opened](const std::optional<std::string>&, int) {
        opened.wait();
        return std::static_pointer_cast<obdcore::AdapterLink>(fake);
    });
    w->actions().vehicle_connect->trigger();
    ASSERT_EQ(session().state(), app::State::connecting);
    EXPECT_FALSE(w->actions().vehicle_connect->isEnabled());
    EXPECT_TRUE(w->actions().vehicle_cancel->isEnabled());
    EXPECT_EQ(bar()->connect_button()->accessibleName(), "Cancel");
    w->actions().vehicle_cancel->trigger();
    EXPECT_FALSE(w->actions().vehicle_cancel->isEnabled());
    open_port.set_value();
    wait_for_connect();
    EXPECT_FALSE(session().is_connected());
    EXPECT_TRUE(w->actions().vehicle_connect->isEnabled());
}

}  // namespace
