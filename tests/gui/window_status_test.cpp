// The status bar's lasting indicators: the connection, the link's health
// and the recording, which no menu tip and no Esc can hide.
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

#include "commands_fixture.hpp"
#include "status_indicators.hpp"
#include "window_fixture.hpp"

namespace {

using obdcore::Number;

[[maybe_unused]] auto* const qt_env = ::testing::AddGlobalTestEnvironment(new window_test::QtEnvironment);

class StatusTest : public window_test::WindowTest {
protected:
    gui::StatusIndicators* indicators() { return w->indicators(); }
};

// Reads per second over the last five seconds and failed reads over the
// last ten, from what the polling pushed into the store.
TEST_F(StatusTest, ConnectionAndLinkHealthIndicators) {
    EXPECT_EQ(indicators()->connection()->text(), "Not connected");
    EXPECT_FALSE(indicators()->health()->isVisible());

    link->requests = "one signal per request, waits for the adapter's time-out";
    pretend_connected();
    advance(30.0);
    const double now = obdcore::wall_clock() + offset.load();
    auto& store = session().captures().store();
    for (int k = 1; k <= 8; ++k) store.push("RPM", now - 0.5 * k, Number(700 + k));
    for (double ago : {3.0, 7.0, 12.0}) store.push("ECT", now - ago, std::nullopt);
    w->show_connection_state();

    EXPECT_EQ(indicators()->connection()->text(),
              "ELM327  ·  protocol A6  ·  one signal per request, waits for the adapter's time-out");
    EXPECT_TRUE(indicators()->health()->isVisible());
    EXPECT_EQ(indicators()->health()->text(), "1.8 reads/s  ·  2 failed in 10 s");
    EXPECT_EQ(indicators()->health()->accessibleName(), indicators()->health()->text());

    w->disconnect_session();
    EXPECT_EQ(indicators()->connection()->text(), "Not connected");
    EXPECT_FALSE(indicators()->health()->isVisible());
}

// A menu entry's tip covers the message for a while; the indicators stay,
// and once the menu is left with Esc the message comes back.
class RecordingStatusTest : public gui::testing::CommandsTest {};

TEST_F(RecordingStatusTest, RecordingIndicatorSurvivesAMenuHoverAndEsc) {
    win->resize(1150, 700);
    win->show();
    connect_mock();
    prompts.file_answers.push_back(tmp.filePath("drive.csv"));
    win->captures()->toggle_record();
    gui::StatusIndicators* ind = win->indicators();
    ASSERT_TRUE(gui::testing::wait_for([&] { return win->captures()->recording()->rows > 0; }));
    QTest::qWait(150);  // a refresh shows the rows
    EXPECT_TRUE(ind->recording_box()->isVisible());
    EXPECT_TRUE(ind->recording()->text().startsWith("Recording drive.csv  ·  ")) << ind->recording()->text().toStdString();
    EXPECT_TRUE(ind->recording()->text().endsWith(" rows"));
    const QString message = status_text();
    EXPECT_EQ(message, "Recording to " + tmp.filePath("drive.csv"));

    QMenu* file = win->menuBar()->actions().front()->menu();
    file->popup(win->mapToGlobal(QPoint(10, 10)));
    file->setActiveAction(win->actions().record);
    EXPECT_EQ(status_text(), "Stream samples to a CSV as they arrive");
    EXPECT_TRUE(ind->recording_box()->isVisible());
    EXPECT_TRUE(ind->connection()->isVisible());
    QTest::keyClick(file, Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_FALSE(file->isVisible());
    EXPECT_EQ(status_text().toStdString(), message.toStdString());
    EXPECT_TRUE(ind->recording_box()->isVisible());
    EXPECT_TRUE(ind->health()->isVisible());

    win->captures()->toggle_record();
    QTest::qWait(150);
    EXPECT_FALSE(ind->recording_box()->isVisible());
}

}  // namespace
