// Diagnostics menu: reading and clearing trouble codes against the simulated
// truck and against a scripted link for the failure paths.
#include <sys/stat.h>

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "commands/codes_report_file.hpp"
#include "commands/vehicle_commands.hpp"
#include "commands_fixture.hpp"
#include "fakes/temp_dir.hpp"
#include "link/adapter_link.hpp"
#include "link/mock.hpp"

namespace gui::testing {
namespace {

// A link whose trouble-code answers the test writes.
class ScriptedLink : public obdcore::AdapterLink {
public:
    // Codes answered for each request mode such as "03", "07" or "0A". Because read_dtcs uses
    // operator[], a mode the test never set is inserted and answered with an empty list.
    std::map<std::string, std::vector<obdcore::TroubleCode>> codes;  // by mode
    bool clear_ack = true;
    // Countdown of reads that succeed before one throws. At 0 the next read_dtcs throws
    // std::runtime_error, and a positive value is decremented on each read. Example: 1 lets the
    // stored read through (1 becomes 0) and makes the pending read throw. -1 matches neither
    // branch, so reads never fail.
    int reads_left_before_failure = -1;  // -1: never fails
    // This only affects mode "07". It is checked after the countdown, so a countdown failure takes
    // precedence over it.
    std::string unusable;                // the pending read's error, when set
    bool clear_throws = false;
    // Each call is counted before clear_throws is checked, so a throwing clear still counts as an
    // attempt.
    int clears = 0;

    void init() override {}
    bool connect() override { return true; }
    // The live-data reads answer nothing, because these tests only exercise trouble codes.
    std::optional<obdcore::Bytes> read_m01(const std::string&, int, double) override { return std::nullopt; }
    std::optional<obdcore::Bytes> read_m22(const std::string&, double) override { return std::nullopt; }
    std::optional<double> read_atrv(double) override { return std::nullopt; }
    // The order of the checks matters. The countdown throws first, then the mode "07" ReadError,
    // and only then are the scripted codes returned.
    std::vector<obdcore::TroubleCode> read_dtcs(const std::string& mode, int, double) override {
        if (reads_left_before_failure == 0) throw std::runtime_error("adapter vanished");
        if (reads_left_before_failure > 0) --reads_left_before_failure;
        if (mode == "07" && !unusable.empty()) throw obdcore::ReadError(unusable);
        return codes[mode];
    }
    // clear_dtcs reports clear_ack as the ECU's acknowledgement, unless clear_throws makes the
    // call throw first.
    bool clear_dtcs() override {
        ++clears;
        if (clear_throws) throw std::runtime_error("one-off command timed out");
        return clear_ack;
    }
    void close() noexcept override {}
    std::string protocol() const override { return "6"; }
};

// What a shown codes dialog held.
struct ShownCodes {
    QString title;
    QString header;                 // empty without one
    QStringList groups;             // column 0 of the group rows
    // Child rows of all groups are flattened in group order, so an index into rows runs on across
    // group boundaries.
    std::vector<QStringList> rows;  // all four columns of every child row
};

class CodesTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        // Each dialog's exec is intercepted: its contents are recorded and Rejected is returned,
        // so no dialog waits for a user.
        prompts.on_exec = [this](QDialog* dlg) {
            ShownCodes seen{dlg->windowTitle(), {}, {}, {}};
            // The header is the word-wrapped label that is not the causes label. If several labels
            // qualify, the last one found wins.
            for (QLabel* l : dlg->findChildren<QLabel*>())
                if (l->wordWrap() && l->accessibleName() != CodesCommands::CAUSES_NAME) seen.header = l->text();
            auto* t = dlg->findChild<QTreeWidget*>();
            // When the dialog has no tree, the null check in the loop condition leaves groups and
            // rows empty.
            for (int g = 0; t && g < t->topLevelItemCount(); ++g) {
                seen.groups << t->topLevelItem(g)->text(0);
                for (int c = 0; c < t->topLevelItem(g)->childCount(); ++c) {
                    auto* r = t->topLevelItem(g)->child(c);
                    seen.rows.push_back({r->text(0), r->text(1), r->text(2), r->text(3)});
                }
            }
            shown.push_back(seen);
            return int(QDialog::Rejected);
        };
    }
    // Connects through a scripted link without starting the polling
    // thread: the jobs then run at once on this thread, and their outcome
    // reaches the window through its event loop.
    ScriptedLink& connect_scripted() {
        auto link = std::make_shared<ScriptedLink>();
        // The factory ignores its arguments and always hands back this one link, so the test can
        // keep configuring the same object after connecting.
        win->session().set_link_factory([link](const std::optional<std::string>&, int) { return link; });
        win->session().connect(app::ConnectRequest{});
        // Holding the pointer here keeps the link alive while the test uses the returned
        // reference, whatever the session does with its own copy.
        scripted = link;
        return *link;
    }

    std::vector<ShownCodes> shown;
    std::shared_ptr<ScriptedLink> scripted;
};

// Both commands are tried without a connection. Each must stop at an information box, open no
// dialog and leave the status bar untouched.
TEST_F(CodesTest, NotConnectedShowsOnlyTheInformationBox) {
    const QString before = status_text();
    win->codes()->read_codes();
    win->codes()->clear_codes();
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[0].kind, "information");
    EXPECT_EQ(prompts.boxes[0].title, "Not connected");
    EXPECT_EQ(prompts.boxes[0].text, "Connect (or tick Mock) before reading codes.");
    EXPECT_EQ(prompts.boxes[1].text, "Connect (or tick Mock) before clearing codes.");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(status_text(), before);
}

TEST_F(CodesTest, MockReadShowsTheStoredCodeAnEmptyAndAnUnsupportedGroup) {
    connect_mock();
    win->codes()->read_codes();
    wait_for_codes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Trouble Codes");
    EXPECT_TRUE(shown[0].header.isEmpty());
    EXPECT_EQ(shown[0].groups, QStringList({"Stored (mode 03)  (1)", "Pending (mode 07)  (0)",
                                            "Permanent (mode 0A)  (0)"}));
    // There are three rows: one code and one placeholder row for each of the other two groups. The
    // status below counts only real codes, so it says 1 even though three rows are shown.
    ASSERT_EQ(shown[0].rows.size(), 3u);
    EXPECT_EQ(shown[0].rows[0], QStringList({"P0148", "Fuel delivery error", "fuel", "engine"}));
    EXPECT_EQ(shown[0].rows[1], QStringList({QString::fromUtf8("\u2014"), "(no codes)", "", ""}));
    // The simulated truck was built before permanent codes.
    EXPECT_EQ(shown[0].rows[2], QStringList({QString::fromUtf8("\u2014"), "(not supported by this vehicle)", "", ""}));
    EXPECT_EQ(status_text(), "Read codes: 1 found.");
}

// The mock's stored code comes back on the re-read after clearing, which is why the returned-codes
// dialog appears.
TEST_F(CodesTest, MockClearAnsweredYesShowsTheReturnedCode) {
    connect_mock();
    prompts.answer = QMessageBox::Yes;
    win->codes()->clear_codes();
    wait_for_codes();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    const ShownBox& ask = prompts.boxes[0];
    EXPECT_EQ(ask.kind, "warning");
    EXPECT_EQ(ask.title, "Clear codes?");
    EXPECT_EQ(ask.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(ask.default_button, QMessageBox::No);
    const QStringList lines = ask.text.split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "This erases stored + pending codes AND freeze-frame data, and resets emissions monitors.");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], QString::fromUtf8("Read the codes first \u2014 on a no-start especially.  If the fault is "
                                          "still present the code comes right back."));
    EXPECT_TRUE(lines[3].startsWith("Permanent codes (mode 0A) will NOT clear"));
    EXPECT_EQ(lines[5], "Clear codes now?");

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QString::fromUtf8("Cleared \u2014 codes returned"));
    EXPECT_EQ(shown[0].header, QString::fromUtf8("These codes came back immediately after clearing \u2014 an "
                                                 "active fault is still present:"));
    EXPECT_EQ(shown[0].rows[0][0], "P0148");
    EXPECT_EQ(status_text(), QString::fromUtf8("Cleared \u2014 1 code(s) returned (active fault)."));
}

TEST_F(CodesTest, ClearNotAnsweredYesClearsNothing) {
    // Answering No and closing the box with no button (NoButton) must both cancel. clears staying
    // 0 proves that clear_dtcs was never called.
    for (auto answer : {QMessageBox::No, QMessageBox::NoButton}) {
        ScriptedLink& link = connect_scripted();
        prompts.answer = answer;
        win->codes()->clear_codes();
        EXPECT_EQ(link.clears, 0);
        EXPECT_EQ(status_text(), "Cancelled. No codes cleared.");
        // Stopping the session lets the next iteration connect afresh through a new scripted link.
        win->session().stop();
    }
}

// Codes from two modules, each with its module; one the adapter could not
// place has an empty module.
TEST_F(CodesTest, ModuleColumnNamesWhoReported) {
    ScriptedLink& link = connect_scripted();
    link.codes["03"] = {{"P0148", "engine"}, {"P0700", "transmission"}};
    // Worked example for the row count below. Stored gives 2 rows, pending ("07", never set) gives
    // 1 "(no codes)" row, and permanent gives 2 rows, so 5 rows in all. The status counts only the
    // 4 real codes. Permanent's rows are rows[3] and rows[4].
    link.codes["0A"] = {{"P0700", "7EA"}, {"P0299", ""}};
    win->codes()->read_codes();
    wait_for_codes();
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_EQ(shown[0].rows.size(), 5u);
    EXPECT_EQ(shown[0].rows[0][3], "engine");
    // P0700 has no known description here, yet the row still gets a system and keeps the module
    // the link reported.
    EXPECT_EQ(shown[0].rows[1], QStringList({"P0700", "(unknown - look up this code)", "powertrain", "transmission"}));
    EXPECT_EQ(shown[0].rows[3][3], "7EA");
    EXPECT_EQ(shown[0].rows[4][3], "");
    EXPECT_EQ(status_text(), "Read codes: 4 found.");
}

// No answer, or one that cannot be read, is an error: never "(no codes)".
TEST_F(CodesTest, UnusableAnswerIsReadFailedNotNoCodes) {
    ScriptedLink& link = connect_scripted();
    // Only the pending read throws ReadError, after stored has been read. The box prefixes the
    // message with the group name, and no codes dialog is shown.
    link.unusable = "no answer to request 07 within 5.0 s";
    win->codes()->read_codes();
    wait_for_codes();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].title, "Read failed");
    EXPECT_EQ(prompts.boxes[0].text, "pending codes: no answer to request 07 within 5.0 s");
    EXPECT_TRUE(shown.empty());
}

TEST_F(CodesTest, ReadFailureShowsTheMessageAndLeavesTheStatus) {
    ScriptedLink& link = connect_scripted();
    // Unlike ReadError, this plain std::runtime_error is shown with its message unchanged, with no
    // group prefix.
    link.reads_left_before_failure = 1;  // stored is read, pending fails
    const QString before = status_text();
    win->codes()->read_codes();
    wait_for_codes();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, "critical");
    EXPECT_EQ(prompts.boxes[0].title, "Read failed");
    EXPECT_EQ(prompts.boxes[0].text, "adapter vanished");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(status_text(), before);
}

TEST_F(CodesTest, ClearOutcomes) {
    struct Case {
        const char* name;
        bool ack, clear_throws, reread_fails;
        std::vector<std::string> permanent;
        QStringList titles;  // message boxes after the question
        QString status;
    };
    // A sentinel status message. A case that expects `before` checks that its outcome leaves the
    // status bar alone.
    const QString before = "unchanged";
    const std::vector<Case> cases = {
        {"unacknowledged", false, false, false, {}, {"No acknowledgement"}, "Clear not acknowledged by ECU."},
        {"clear fails", true, true, false, {}, {"Clear failed"}, before},
        {"nothing returns", true, false, false, {}, {"Codes cleared"}, "Cleared. No codes on re-read."},
        {"re-read fails", true, false, true, {"P0299"}, {"Re-read failed"}, "Cleared. Re-read failed."},
        {"permanent returns", true, false, false, {"P0299"}, {},
         QString::fromUtf8("Cleared \u2014 1 code(s) returned (active fault).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink& link = connect_scripted();
        link.clear_ack = c.ack;
        link.clear_throws = c.clear_throws;
        // This also creates the "0A" key, so permanent is answered with an empty list rather than
        // left unset.
        link.codes["0A"].clear();
        for (const auto& code : c.permanent) link.codes["0A"].push_back({code, "engine"});
        // With the countdown at 0, the first read after the clear throws, which is the re-read.
        if (c.reread_fails) link.reads_left_before_failure = 0;
        prompts.boxes.clear();
        shown.clear();
        win->statusBar()->showMessage(before);
        prompts.answer = QMessageBox::Yes;
        win->codes()->clear_codes();
        wait_for_codes();
        // mid(1) skips box 0, which is the confirmation question, so only the boxes that follow
        // the outcome are compared.
        EXPECT_EQ(prompts.box_titles().mid(1), c.titles);
        EXPECT_EQ(status_text(), c.status);
        // The returned-codes dialog appears only when a permanent code survives and the re-read
        // succeeds. Its count lands in group 2.
        if (!c.permanent.empty() && !c.reread_fails) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].groups[2], "Permanent (mode 0A)  (1)");
        } else {
            EXPECT_TRUE(shown.empty());
        }
        win->session().stop();
    }
}

TEST_F(CodesTest, TreeColoursCountsAndUnknownCodes) {
    app::Codes codes;
    codes.set("stored", {{"P0148", "engine"}, {"P0299", "engine"}});
    // P0148 is in both groups, so the total below is 2 + 2 = 4. Duplicates across groups are
    // counted each time.
    codes.set("pending", {{"P0148", "engine"}, {"P1234", "transmission"}});
    // "permanent" missing: the vehicle does not have that service
    auto [t, total] = win->codes()->codes_tree(codes);
    // The test takes ownership of the returned tree so that it is deleted when the test ends.
    std::unique_ptr<QTreeWidget> owner(t);
    EXPECT_EQ(total, 4);
    EXPECT_EQ(t->headerItem()->text(1), "Description");
    EXPECT_EQ(t->headerItem()->text(3), "Module");
    EXPECT_EQ(t->header()->sectionResizeMode(1), QHeaderView::Stretch);

    QTreeWidgetItem* stored = t->topLevelItem(0);
    EXPECT_TRUE(stored->font(0).bold());
    EXPECT_TRUE(stored->isExpanded());
    // P0148 is the flagged no-start code. Every one of its four columns is bold and coloured, and
    // its code cell has a tool tip.
    QTreeWidgetItem* no_start = stored->child(0);
    for (int col = 0; col < 4; ++col) {
        EXPECT_TRUE(no_start->font(col).bold()) << col;
        EXPECT_EQ(no_start->foreground(col).color(), QColor("#e6194B")) << col;
    }
    EXPECT_EQ(no_start->toolTip(0), "No-start / drive-disabling fault");

    QTreeWidgetItem* plain = stored->child(1);
    EXPECT_FALSE(plain->font(0).bold());
    // NoBrush means no foreground was set at all for the unflagged code.
    EXPECT_EQ(plain->foreground(0).style(), Qt::NoBrush);
    EXPECT_TRUE(plain->toolTip(0).isEmpty());

    // Group 1, child 1 is P1234. It is unknown, yet it still gets a system, and its description is
    // not bold.
    QTreeWidgetItem* unknown = t->topLevelItem(1)->child(1);
    EXPECT_EQ(unknown->text(1), "(unknown - look up this code)");
    EXPECT_EQ(unknown->text(2), "powertrain");
    EXPECT_FALSE(unknown->font(1).bold());

    // Group 2 is permanent, which was never set, so its only child is the greyed "not supported"
    // placeholder.
    QTreeWidgetItem* empty = t->topLevelItem(2)->child(0);
    EXPECT_EQ(empty->text(1), "(not supported by this vehicle)");
    EXPECT_EQ(empty->foreground(1).color(), QColor("#888"));
}

// Long descriptions wrap rather than end in "…", and show whole in their
// tool tip; the selected code's causes show under the list.
TEST_F(CodesTest, DescriptionsShowWholeAndCausesFollowTheSelection) {
    // The generic profile supplies P0300's description and causes. P0148 gets the no-causes text
    // instead.
    win->session().load_profile(KORVANE_TEST_DIR "/../profiles/generic-obd2.json");
    ScriptedLink& link = connect_scripted();
    link.codes["03"] = {{"P0300", "engine"}, {"P0148", "engine"}};
    struct Seen {
        bool wraps = false;
        int description_width = 0, needed_width = 0;
        QString tip, causes_first, causes_second;
    } seen;
    prompts.on_exec = [&](QDialog* dlg) {
        // Showing the dialog and processing events lets the layout assign real column widths
        // before they are measured.
        dlg->show();
        QCoreApplication::processEvents();
        auto* t = dlg->findChild<QTreeWidget*>();
        QLabel* causes = nullptr;
        for (QLabel* l : dlg->findChildren<QLabel*>())
            if (l->accessibleName() == CodesCommands::CAUSES_NAME) causes = l;
        // Returning before recording leaves `seen` at its defaults, so the expectations below
        // fail.
        if (!t || !causes) return int(QDialog::Rejected);
        QTreeWidgetItem* misfire = t->topLevelItem(0)->child(0);
        seen.wraps = t->wordWrap();
        seen.description_width = t->columnWidth(1);
        // This is the width the misfire description needs in the tree's font. The check below
        // requires the column to be at least that wide, so the text is not cut short.
        seen.needed_width = t->fontMetrics().horizontalAdvance(misfire->text(1));
        seen.tip = misfire->toolTip(1);
        seen.causes_first = causes->text();
        // The causes label is read straight after the selection changes, with no event processing,
        // so it must update directly on the selection change.
        t->setCurrentItem(t->topLevelItem(0)->child(1));
        seen.causes_second = causes->text();
        return int(QDialog::Rejected);
    };
    win->codes()->read_codes();
    wait_for_codes();
    EXPECT_TRUE(seen.wraps);
    EXPECT_GE(seen.description_width, seen.needed_width);
    EXPECT_EQ(seen.tip, "Random/Multiple Cylinder Misfire Detected");
    EXPECT_EQ(seen.causes_first,
              "Possible causes of P0300: Spark plugs, ignition coils, vacuum leak, low fuel pressure, low compression.");
    EXPECT_EQ(seen.causes_second, "P0148: the profile lists no causes.");
}

// Save Report… writes the text and a PDF of it, Copy fills the clipboard
// with the same text; the VIN read before is in it.
TEST_F(CodesTest, SaveReportAsTextAndPdfAndCopy) {
    connect_mock();
    // The vehicle information is read first, and the test waits for it to finish, so that the
    // report includes the VIN.
    win->vehicle()->show_info();
    run_until([this] { return !win->vehicle()->busy(); });
    TempDir d;
    const QString text_path = QString::fromStdString(d.file("codes.txt"));
    // This path has no extension, so the chosen filter decides that it is saved as PDF.
    const QString pdf_path = QString::fromStdString(d.file("codes"));  // no extension: the kind picked
    // The two save clicks take these paths in order: text first, then PDF.
    prompts.file_answers = {text_path, pdf_path};
    QGuiApplication::clipboard()->clear();
    prompts.on_exec = [&](QDialog* dlg) {
        // Only the codes dialog is driven. Any other dialog is rejected at once.
        if (dlg->windowTitle() != "Trouble Codes") return int(QDialog::Rejected);
        auto* save = dlg->findChild<QPushButton*>("save_report");
        auto* copy = dlg->findChild<QPushButton*>("copy_report");
        if (!save || !copy) return int(QDialog::Rejected);
        EXPECT_EQ(save->text(), QString::fromUtf8("Save Report\u2026"));
        save->click();
        prompts.filter_answer = REPORT_PDF_FILTER;
        save->click();
        copy->click();
        return int(QDialog::Rejected);
    };
    win->codes()->read_codes();
    wait_for_codes();

    ASSERT_EQ(prompts.file_asks.size(), 2u);
    // The first file prompt must offer the text filter before the PDF filter.
    EXPECT_EQ(prompts.file_asks[0].filter, REPORT_TEXT_FILTER + ";;" + REPORT_PDF_FILTER);
    // No message box means that neither save failed.
    EXPECT_TRUE(prompts.boxes.empty()) << prompts.box_titles().join(", ").toStdString();
    const std::string text = read_all(text_path.toStdString());
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);

    // What the simulated truck reports, in the words of the test profile.
    obdcore::MockLink mock(obdcore::wall_clock);
    const std::string vin = *obdcore::decode_vin(mock.query("0902"));
    const std::vector<obdcore::TroubleCode> stored = mock.read_dtcs("03", 0x43);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(text.starts_with("Trouble code report\nDate: ")) << text;
    const std::vector<std::string> parts = {
        "  Profile: Test Truck\n  Adapter: simulated truck (Mock)\n", "  VIN: " + vin + "\n", "\nReadiness: MIL on",
        "\nPending (mode 07): none\n",
        "\nStored (mode 03): 1 code\n  " + stored[0].code + "  Fuel delivery error\n      module: " + stored[0].module +
            ", system: fuel, no-start / drive-disabling fault\n",
        "\nFreeze frame: stored by P0148 (Fuel delivery error)\n"};
    for (const std::string& part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_TRUE(read_all(pdf_path.toStdString()).starts_with("%PDF-"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(d.path)) ++entries;
    // The directory holds exactly the text file and the PDF, so no temporary file remains after
    // either save.
    EXPECT_EQ(entries, 2);  // no temporary left behind
}

// A place the report cannot go says why, as text and as PDF alike, and
// leaves what is there alone.
TEST_F(CodesTest, SaveReportRefusalsSayWhy) {
    TempDir d;
    // FIFOs with .txt and .pdf names make both the text path and the PDF path meet a non-regular
    // file. The third case fails because its parent directory is missing.
    ASSERT_EQ(::mkfifo(d.file("fifo.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(d.file("fifo.pdf").c_str(), 0600), 0);
    struct Case {
        std::string path, reason;
    };
    for (const Case& c : {Case{d.file("fifo.txt"), "not a regular file (a FIFO)"},
                          Case{d.file("fifo.pdf"), "not a regular file (a FIFO)"},
                          Case{d.file("none/report.txt"), "No such file or directory"}}) {
        SCOPED_TRACE(c.path);
        prompts.boxes.clear();
        prompts.file_answers = {QString::fromStdString(c.path)};
        win->codes()->save_report("report");
        ASSERT_EQ(prompts.boxes.size(), 1u);
        EXPECT_EQ(prompts.boxes[0].title, "Save failed");
        EXPECT_EQ(prompts.boxes[0].text.toStdString(), "cannot write " + c.path + ": " + c.reason);
    }
    // The PDF FIFO is still in place, so the refused save did not replace it.
    EXPECT_TRUE(std::filesystem::is_fifo(d.file("fifo.pdf")));
    // These cases show that a .txt or .pdf extension (in any case) overrides the filter. Without
    // either extension, the filter decides.
    EXPECT_FALSE(report_as_pdf("a.txt", REPORT_PDF_FILTER));
    EXPECT_TRUE(report_as_pdf("a.PDF", REPORT_TEXT_FILTER));
    EXPECT_TRUE(report_as_pdf("a.report", REPORT_PDF_FILTER));
    EXPECT_FALSE(report_as_pdf("a", REPORT_TEXT_FILTER));
}

}  // namespace
}  // namespace gui::testing
