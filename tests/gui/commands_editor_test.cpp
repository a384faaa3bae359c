// The profile editor dialog and the profile information text, on real files.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "commands/json_edit_dialog.hpp"
#include "commands/line_numbered_edit.hpp"
#include "commands/meta_text.hpp"
#include "fake_prompts.hpp"

using gui::JsonEditDialog;
using gui::testing::FakePrompts;
using obdcore::Json;

namespace {

// Baseline profile bytes. Tests compare the file against this to prove that a failed save left it
// untouched.
const char* VALID = "{\n  \"schema\": 1,\n  \"meta\": {\"name\": \"Truck\"}\n}";

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // An ASSERT inside this helper only returns from the helper. The calling test goes on running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray read(const QString& path) {
    QFile f(path);
    // A file that cannot be read gives an empty array, which compares unequal to any expected
    // content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui::testing::ensure_qapp();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("truck.json");
        write(path, VALID);
    }
    // Puts `text` in a fresh editor on the file, presses Save, and reports
    // whether the dialog ended accepted.
    bool save(const QString& text) {
        // A fresh dialog is built on each call, so every save starts from what is on disk.
        JsonEditDialog dlg(path);
        dlg.edit->setPlainText(text);
        dlg.save();
        return dlg.result() == QDialog::Accepted;
    }

    QTemporaryDir dir;
    QString path;
    FakePrompts prompts;
};

TEST_F(EditorTest, OpensWithTitleAndTextWithLineFeeds) {
    // CRLF and a lone CR both become LF in the editor.
    write(path, "{\r\n\"meta\": {}\r}\n");
    JsonEditDialog dlg(path);
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("Edit profile \u2014 truck.json"));
    EXPECT_EQ(dlg.edit->toPlainText(), "{\n\"meta\": {}\n}\n");
    EXPECT_EQ(dlg.path, path);
}

TEST_F(EditorTest, UnreadableFileRefusesToOpen) {
    EXPECT_THROW(JsonEditDialog(dir.filePath("missing.json")), std::runtime_error);
    // A byte that is not valid UTF-8 must also refuse to open, with an error naming the file.
    write(path, "{\"meta\": {\"name\": \"\xff\"}}");
    try {
        JsonEditDialog dlg(path);
        FAIL() << "invalid UTF-8 was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos);
    }
}

TEST_F(EditorTest, ValidProfileReplacesTheFile) {
    const QString text = "{\n  \"meta\": {\"name\": \"Edited\"}\n}";
    EXPECT_TRUE(save(text));
    EXPECT_EQ(read(path), text.toUtf8());
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(EditorTest, InvalidJsonNamesTheFileGoesToTheLineAndChangesNothing) {
    JsonEditDialog dlg(path);
    dlg.edit->setPlainText("{\n  \"meta\": {},\n}");
    dlg.save();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, "critical");
    EXPECT_EQ(prompts.boxes[0].title, "Invalid JSON");
    EXPECT_TRUE(prompts.boxes[0].text.startsWith(path + ": ")) << prompts.boxes[0].text.toStdString();
    EXPECT_TRUE(prompts.boxes[0].text.contains("line 3")) << prompts.boxes[0].text.toStdString();
    EXPECT_EQ(dlg.edit->textCursor().blockNumber(), 2);  // the cursor waits on line 3
    EXPECT_EQ(read(path), QByteArray(VALID));
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
}

// The side file the text is checked in is the dialog's own business: the
// errors name the profile, and no side file stays behind.
TEST_F(EditorTest, InvalidProfileNamesTheProfileAndLeavesNoSideFile) {
    // A stale side file from an earlier crash is replaced, then removed.
    write(path + ".tmp", "stale");
    // Schema 2 is rejected. The stale side file is overwritten and then removed, and the error
    // names the profile rather than the side file.
    EXPECT_FALSE(save("{\"schema\": 2}"));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].title, "Invalid profile");
    EXPECT_EQ(prompts.boxes[0].text, path + ": unsupported profile schema 2");
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
    EXPECT_EQ(read(path), QByteArray(VALID));
}

TEST_F(EditorTest, SideFileThatCannotBeWrittenKeepsTheDialogOpen) {
    // A directory at the side file's path makes writing it fail. The error still names only the
    // profile path.
    ASSERT_TRUE(QDir(dir.path()).mkdir("truck.json.tmp"));
    EXPECT_FALSE(save("{}"));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, "critical");
    EXPECT_TRUE(prompts.boxes[0].text.startsWith("cannot write " + path + ": ")) << prompts.boxes[0].text.toStdString();
    EXPECT_FALSE(prompts.boxes[0].text.contains(".tmp"));
    EXPECT_EQ(read(path), QByteArray(VALID));
}

// Cancel and Esc ask before unsaved changes go; unchanged text closes at once.
TEST_F(EditorTest, LeavingWithUnsavedChangesAsks) {
    {
        JsonEditDialog dlg(path);
        // Unmodified text closes without asking.
        dlg.reject();  // nothing changed
        EXPECT_TRUE(prompts.boxes.empty());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    JsonEditDialog dlg(path);
    dlg.show();
    // Inserting text marks the editor as modified, so leaving now must ask first.
    dlg.edit->insertPlainText("x");
    // Answering Cancel keeps the dialog open with the edit intact.
    prompts.answer = QMessageBox::Cancel;
    QTest::keyClick(&dlg, Qt::Key_Escape);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].title, "Discard changes?");
    EXPECT_EQ(prompts.boxes[0].default_button, QMessageBox::Cancel);
    EXPECT_TRUE(dlg.isVisible());  // back to editing
    EXPECT_TRUE(dlg.edit->toPlainText().startsWith("x"));

    // Discard closes the dialog. The file on disk is unchanged because nothing was saved.
    prompts.answer = QMessageBox::Discard;
    dlg.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(prompts.boxes.size(), 2u);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(read(path), QByteArray(VALID));
}

// The line numbers down the side grow with the text.
TEST_F(EditorTest, ShowsLineNumbers) {
    JsonEditDialog dlg(path);
    dlg.show();
    ASSERT_NE(dlg.edit->margin(), nullptr);
    const int narrow = dlg.edit->margin_width();
    EXPECT_GT(narrow, 0);
    EXPECT_TRUE(dlg.edit->margin()->isVisible());
    QString many;
    // 1200 newlines make 1201 lines, which need four digits, so the margin must widen.
    for (int i = 0; i < 1200; ++i) many += "\n";
    dlg.edit->setPlainText(many);
    EXPECT_GT(dlg.edit->margin_width(), narrow);  // room for four digits
    EXPECT_EQ(dlg.edit->margin()->width(), dlg.edit->margin_width());
    // The text viewport starts to the right of the number margin, so the two do not overlap.
    EXPECT_GE(dlg.edit->viewport()->x(), dlg.edit->margin_width());  // the text starts beside the numbers
}

TEST(ProfileInfoText, ValueTexts) {
    auto obj = [](std::vector<Json::Member> m) { return Json::object(std::move(m)); };
    const Json meta = obj({
        {"name", Json::string("X")},
        {"years", Json::array({Json::integer(2003), Json::integer(2007)})},
        {"ratio", Json::real(82.0)},
        {"tiny", Json::real(1e-5)},
        {"big", Json::integer_text("123456789012345678901234567890")},
        {"flags", Json::array({Json::boolean(true), Json::boolean(false), Json()})},
        {"tags", Json::array({Json::string("a'b"), Json::string("c")})},
        {"nested", obj({{"k", Json::string("v")}, {"n", Json::array()}})},
        {"none", Json()},
        {"on", Json::boolean(true)},
    });
    // The formatting rules shown here: a real keeps ".0", a tiny real uses exponent form, and a
    // long integer is kept as text. Booleans show as True and False, null shows as None, and
    // nested objects appear in braces. Strings inside arrays are quoted with single quotes, or
    // with double quotes when they contain one. A top-level string is not quoted.
    EXPECT_EQ(gui::profile_info_text(meta),
              "name: X\n"
              "years: [2003, 2007]\n"
              "ratio: 82.0\n"
              "tiny: 1e-05\n"
              "big: 123456789012345678901234567890\n"
              "flags: [True, False, None]\n"
              "tags: [\"a'b\", 'c']\n"
              "nested: {'k': 'v', 'n': []}\n"
              "none: None\n"
              "on: True");
    // An object with no members gives the placeholder text rather than an empty string.
    EXPECT_EQ(gui::profile_info_text(Json::object()), "(no metadata)");
}

}  // namespace
