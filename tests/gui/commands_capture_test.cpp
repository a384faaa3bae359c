// File menu, capture half: recording, exporting and replaying capture files
// on disk, with the simulated truck polling for real where samples matter.
#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidgetItem>
#include <ctime>
#include <functional>

#include "acquisition/scheduler.hpp"
#include "capture/export.hpp"
#include "capture/recorder.hpp"
#include "capture/replay.hpp"
#include "capture/text.hpp"
#include "commands_fixture.hpp"
#include "plot/curve_colors.hpp"
#include "widgets/arc_gauge.hpp"
#include "widgets/gauge_grid.hpp"
#include "plot/plot_navigator.hpp"

namespace gui::testing {
namespace {

const QString START = QString::fromUtf8("Start Recording\u2026");

QStringList lines_of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out = QString::fromUtf8(f.readAll()).split('\n');
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

class CaptureTest : public CommandsTest {
protected:
    QString write_csv(const QString& name, const QByteArray& text) {
        const QString path = tmp.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    void replay(const QString& path) {
        prompts.file_answers.push_back(path);
        win->captures()->open_capture();
    }
    QStringList curve_keys() const {
        QStringList out;
        for (const auto& [key, colour] : win->views()->curves()) out << QString::fromStdString(key);
        return out;
    }
    bool ticked(const std::string& key) const {
        return (win->browser()->row(key))->checkState(0) == Qt::Checked;
    }
};

TEST_F(CaptureTest, ReplayOfAHeaderOnlyFile) {
    const double before = obdcore::wall_clock();
    replay(write_csv("empty.csv", "t,key,value\n"));
    EXPECT_TRUE(win->views()->curves().empty());
    ASSERT_TRUE(win->session().captures().t0());
    EXPECT_GE(*win->session().captures().t0(), before);
    EXPECT_LE(*win->session().captures().t0(), obdcore::wall_clock());
    EXPECT_EQ(status_text(), "Replay: empty.csv (0 samples)");
    EXPECT_EQ(prompts.file_asks.at(0).caption, "Open capture");
    EXPECT_EQ(prompts.file_asks.at(0).filter, "CSV (*.csv)");
}

TEST_F(CaptureTest, ReplayDrawsKnownKeysInFileOrderFromTheEarliestSampleOfAny) {
    // A key the profile lacks holds the earliest sample; RPM comes first in
    // the file although ICP comes first in the profile.
    replay(write_csv("mixed.csv", "t,key,value\n"
                                  "100.000,BOOST,1\n"
                                  "105.000,RPM,700\n"
                                  "106.000,ICP,500.5\n"
                                  "107.000,RPM,\n"));
    EXPECT_EQ(curve_keys(), QStringList({"RPM", "ICP"}));
    EXPECT_TRUE(ticked("RPM"));
    EXPECT_TRUE(ticked("ICP"));
    EXPECT_FALSE(ticked("ECT"));
    EXPECT_EQ(*win->session().captures().t0(), 100.0);
    EXPECT_EQ(status_text(), "Replay: mixed.csv (4 samples)");
    EXPECT_EQ(win->session().captures().review()->keys(), (std::vector<std::string>{"BOOST", "RPM", "ICP"}));
}

TEST_F(CaptureTest, ReplayOfUnknownKeysDrawsNothingButCounts) {
    replay(write_csv("other.csv", "t,key,value\n50.5,FOO,1\n49.25,BAR,2\n"));
    EXPECT_TRUE(win->views()->curves().empty());
    EXPECT_EQ(*win->session().captures().t0(), 49.25);
    EXPECT_EQ(status_text(), "Replay: other.csv (2 samples)");
}

// Far more rows than a live ring holds: all kept, the graph showing the
// whole time range, the table the extremes over the whole capture and the
// last values, the gauges filled; the status line counts what was skipped.
TEST_F(CaptureTest, ReplayKeepsEveryRowAndShowsTheWholeCapture) {
    QByteArray text = "t,key,value\n";
    for (int i = 0; i < 5000; ++i) text += QByteArray::number(1000 + i) + ".000,ICP," + QByteArray::number(i % 1000 + (i == 10 ? 5000 : 0)) + "\n";
    text += "oops\n";
    replay(write_csv("long.csv", text));
    EXPECT_EQ(status_text(), "Replay: long.csv (5000 samples; 1 malformed rows skipped)");
    ASSERT_TRUE(win->session().captures().review());
    EXPECT_EQ(win->session().captures().review()->find("ICP")->size(), 5000u);
    EXPECT_EQ(*win->session().captures().t0(), 1000.0);
    EXPECT_EQ(curve_keys(), QStringList({"ICP"}));

    LiveViews* v = win->views();
    ASSERT_TRUE(v->graph_panel()->navigator()->view());
    EXPECT_EQ(v->graph_panel()->navigator()->view()->lower, 0.0);
    EXPECT_EQ(v->graph_panel()->navigator()->view()->upper, 4999.0);
    QTableWidget* t = v->table();
    const int row = v->table()->row_of("ICP");
    EXPECT_EQ(t->item(row, 1)->text(), "999");   // the last value
    EXPECT_EQ(t->item(row, 3)->text(), "0");     // minimum over every row
    EXPECT_EQ(t->item(row, 4)->text(), "5010");  // maximum: the 11th row, long out of any ring
    ASSERT_TRUE(v->gauges()->gauge("ICP")->value());
    EXPECT_EQ(v->gauges()->gauge("ICP")->value()->to_double(), 999.0);
}

TEST_F(CaptureTest, ReplayReplacesEarlierCurvesAndUnticksTheirRows) {
    (win->browser()->row("ECT"))->setCheckState(0, Qt::Checked);  // ticked by hand: a curve
    ASSERT_EQ(curve_keys(), QStringList({"ECT"}));
    replay(write_csv("icp.csv", "t,key,value\n1.0,ICP,3\n"));
    EXPECT_EQ(curve_keys(), QStringList({"ICP"}));
    EXPECT_FALSE(ticked("ECT"));
    EXPECT_EQ(*win->views()->curves().find("ICP"), plot::CURVE_COLORS[0]);  // as korvane-cli plot draws it
}

TEST_F(CaptureTest, ReplayRefusedWhileConnectedAndUnreadableFileChangesNothing) {
    replay(write_csv("one.csv", "t,key,value\n10.0,ICP,3\n"));
    const obdcore::TimeSeriesStore* store = &win->session().captures().store();
    const auto t0 = win->session().captures().t0();

    replay(tmp.filePath("missing.csv"));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, "critical");
    EXPECT_TRUE(prompts.boxes[0].text.contains("missing.csv"));
    EXPECT_EQ(&win->session().captures().store(), store);
    EXPECT_EQ(win->session().captures().t0(), t0);
    EXPECT_EQ(curve_keys(), QStringList({"ICP"}));
    EXPECT_EQ(status_text(), "Replay: one.csv (1 samples)");

    connect_mock();
    prompts.boxes.clear();
    prompts.file_asks.clear();
    win->captures()->open_capture();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, "information");
    EXPECT_EQ(prompts.boxes[0].title, "Disconnect first");
    EXPECT_EQ(prompts.boxes[0].text, "Disconnect before replaying a capture.");
    EXPECT_TRUE(prompts.file_asks.empty());
}

TEST_F(CaptureTest, RecordingStartedWhileDisconnectedTakesTheNextConnection) {
    const QString path = tmp.filePath("rec.csv");
    prompts.file_answers.push_back(path);
    win->captures()->toggle_record();
    EXPECT_EQ(prompts.file_asks.at(0).caption, "Record capture to");
    EXPECT_EQ(win->actions().record->text(), "Stop Recording");
    EXPECT_EQ(status_text(), "Recording to " + path);
    EXPECT_EQ(lines_of(path), QStringList({"t,key,value"}));

    connect_mock();
    ASSERT_TRUE(wait_for([&] { return lines_of(path).size() >= 4; }));
    win->disconnect_session();
    EXPECT_EQ(win->actions().record->text(), START);
    const QStringList rows = lines_of(path);
    EXPECT_EQ(rows.first(), "t,key,value");
    // Every sample polled while connected is in the file (the store was
    // empty before and keeps them all at this size).
    std::size_t polled = 0;
    for (const auto& [key, samples] : win->session().captures().store().snapshot()) polled += samples.size();
    EXPECT_EQ(std::size_t(rows.size() - 1), polled);
    // The file is closed: nothing more arrives.
    QTest::qWait(300);
    EXPECT_EQ(lines_of(path), rows);
}

TEST_F(CaptureTest, NewCaptureWhileRecordingKeepsWritingTheSameFile) {
    const QString path = tmp.filePath("rec.csv");
    prompts.file_answers.push_back(path);
    win->captures()->toggle_record();
    connect_mock();
    ASSERT_TRUE(wait_for([&] { return lines_of(path).size() >= 3; }));

    win->captures()->new_capture();
    EXPECT_EQ(status_text(), QString::fromUtf8("New capture \u2014 buffers cleared."));
    const double cleared_at = *win->session().captures().t0();
    const int rows_before = lines_of(path).size();
    ASSERT_TRUE(wait_for([&] { return lines_of(path).size() >= rows_before + 2; }));
    EXPECT_EQ(win->actions().record->text(), "Stop Recording");

    win->captures()->toggle_record();
    EXPECT_EQ(win->actions().record->text(), START);
    EXPECT_EQ(status_text(), "Recording stopped.");
    const QStringList rows = lines_of(path);
    EXPECT_LT(rows[1].section(',', 0, 0).toDouble(), cleared_at);
    EXPECT_GE(rows.last().section(',', 0, 0).toDouble(), cleared_at - 0.001);
}

TEST_F(CaptureTest, ReplayEndsARecordingWithItsFileComplete) {
    const QString path = tmp.filePath("rec.csv");
    prompts.file_answers.push_back(path);
    win->captures()->toggle_record();
    win->session().captures().store().push("ICP", 1.5, obdcore::Number(7));
    win->session().captures().store().push("RPM", 2.0, std::nullopt);

    replay(write_csv("other.csv", "t,key,value\n3.0,ICP,1\n"));
    EXPECT_EQ(win->actions().record->text(), START);
    EXPECT_FALSE(win->session().captures().store().has_recorder());
    EXPECT_EQ(lines_of(path), QStringList({"t,key,value", "1.500,ICP,7", "2.000,RPM,"}));
}

// New Capture asks while the buffers hold samples that no file holds; an
// export (or a recording that took every sample) makes them safe.
TEST_F(CaptureTest, NewCaptureAsksBeforeDroppingUnsavedSamples) {
    auto& store = win->session().captures().store();
    store.push("ICP", 1.0, obdcore::Number(7));
    store.push("RPM", 2.0, std::nullopt);
    prompts.answer = QMessageBox::Cancel;
    EXPECT_FALSE(win->captures()->new_capture());
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].title, "Discard the capture?");
    EXPECT_TRUE(prompts.boxes[0].text.contains("2 samples"));
    EXPECT_EQ(prompts.boxes[0].default_button, QMessageBox::Cancel);
    EXPECT_EQ(store.latest("ICP"), obdcore::Number(7));

    // Exported: nothing to ask. A sample after the export is unsaved again.
    const QString path = tmp.filePath("export.csv");
    prompts.file_answers.push_back(path);
    win->captures()->export_capture();
    EXPECT_EQ(win->captures()->unsaved_samples(), 0u);
    store.push("ICP", 3.0, obdcore::Number(8));
    EXPECT_EQ(win->captures()->unsaved_samples(), 1u);

    prompts.answer = QMessageBox::Discard;
    EXPECT_TRUE(win->captures()->new_capture());
    EXPECT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(store.latest("ICP"), std::nullopt);
    EXPECT_TRUE(win->captures()->new_capture());  // empty: cleared without a question
    EXPECT_EQ(prompts.boxes.size(), 2u);
}

// Export Capture As… offers both forms; the wide table has the clock time
// first and one column per signal.
TEST_F(CaptureTest, ExportWritesTheLongFormOrTheWideTable) {
    qputenv("TZ", "UTC");
    tzset();
    auto& store = win->session().captures().store();
    store.push("ICP", 1700000000.0, obdcore::Number(7));
    store.push("RPM", 1700000000.2, std::nullopt);
    store.push("ICP", 1700000000.5, obdcore::Number(8.5));

    const QString long_path = tmp.filePath("long.csv");
    prompts.file_answers.push_back(long_path);
    win->captures()->export_capture();
    EXPECT_EQ(prompts.file_asks.at(0).caption, "Export capture");
    EXPECT_EQ(prompts.file_asks.at(0).filter, CaptureCommands::LONG_FORM + ";;" + CaptureCommands::WIDE_TABLE);
    EXPECT_EQ(lines_of(long_path),
              QStringList({"t,key,value", "1700000000.000,ICP,7", "1700000000.200,RPM,", "1700000000.500,ICP,8.5"}));
    EXPECT_EQ(status_text(), "Exported capture to " + long_path);

    const QString wide_path = tmp.filePath("wide.csv");
    prompts.file_answers.push_back(wide_path);
    prompts.filter_answer = CaptureCommands::WIDE_TABLE;
    win->captures()->export_capture();
    EXPECT_EQ(lines_of(wide_path), QStringList({"time,ICP,RPM", "2023-11-14 22:13:20.000,7,",
                                                "2023-11-14 22:13:20.500,8.5,"}));
    EXPECT_EQ(status_text(), "Exported capture as a wide table to " + wide_path);
    qunsetenv("TZ");
    tzset();
}

TEST_F(CaptureTest, FilesThatCannotBeWrittenAreReportedAndChangeNothing) {
    const QString nowhere = tmp.filePath("no/such/dir/x.csv");
    win->statusBar()->showMessage("before");
    prompts.file_answers = {nowhere, nowhere};
    win->captures()->toggle_record();
    win->captures()->export_capture();
    EXPECT_EQ(prompts.box_titles(), QStringList({"Recording failed", "Export failed"}));
    EXPECT_EQ(win->actions().record->text(), START);
    EXPECT_FALSE(win->session().captures().store().has_recorder());
    EXPECT_EQ(status_text(), "before");

    // A cancelled dialog does nothing at all.
    prompts.boxes.clear();
    win->captures()->toggle_record();
    win->captures()->export_capture();
    win->captures()->open_capture();
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(status_text(), "before");
}

}  // namespace
}  // namespace gui::testing
