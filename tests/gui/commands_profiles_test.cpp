// Profile menu and profile information, with profile files on disk in a
// profiles directory of the test's own.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeWidgetItem>

#include "commands/json_edit_dialog.hpp"
#include "commands_fixture.hpp"
#include "plot/curve_colors.hpp"

namespace gui::testing {
namespace {

QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class ProfilesTest : public CommandsTest {
protected:
    QStringList menu_texts() const {
        QStringList out;
        for (QAction* a : win->profile_menu()->actions()) out << (a->isSeparator() ? QString("--") : a->text());
        return out;
    }
    QAction* entry(const QString& text) const {
        for (QAction* a : win->profile_menu()->actions())
            if (a->text() == text) return a;
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        return nullptr;
    }
    QStringList checked_entries() const {
        QStringList out;
        for (QAction* a : win->profile_menu()->actions())
            if (a->isChecked()) out << a->text();
        return out;
    }
    void tick(const std::string& key) { (win->browser()->row(key))->setCheckState(0, Qt::Checked); }
    bool ticked(const std::string& key) const {
        return (win->browser()->row(key))->checkState(0) == Qt::Checked;
    }
    QString outside(const QString& name, const QByteArray& text) {
        const QString path = tmp.filePath(name);
        write_bytes(path, text);
        return path;
    }
};

TEST_F(ProfilesTest, MenuListsEveryProfileFileAndChecksTheActiveOne) {
    EXPECT_EQ(menu_texts(),
              QStringList({"Broken Formula", "Test Truck", "unnamed.json", "--", QString::fromUtf8("Load Profile\u2026"),
                           QString::fromUtf8("Import Profile\u2026"), "Reload Active",
                           QString::fromUtf8("Edit Active Profile (JSON)\u2026"),
                           QString::fromUtf8("Export Active Profile As\u2026")}));
    EXPECT_EQ(checked_entries(), QStringList({"Test Truck"}));
    EXPECT_TRUE(win->profiles()->entries()->isExclusive());
    EXPECT_EQ(win->profiles()->entries()->actions().size(), 3);

    // The same file named another way still carries the check mark.
    win->profiles()->load((profiles + "/../profiles/./truck.json").toStdString());
    EXPECT_EQ(checked_entries(), QStringList({"Test Truck"}));
}

TEST_F(ProfilesTest, ChoosingTheActiveEntryReloadsAndClearsTheCurves) {
    tick("ICP");
    tick("ECT");
    ASSERT_EQ(win->views()->curves().size(), 2u);
    entry("Test Truck")->trigger();
    EXPECT_TRUE(win->views()->curves().empty());
    EXPECT_FALSE(ticked("ICP"));
    EXPECT_FALSE(ticked("ECT"));
    // The new profile's signals get their colours afresh.
    tick("ECT");
    EXPECT_EQ(*win->views()->curves().find("ECT"), plot::CURVE_COLORS[0]);
    EXPECT_EQ(status_text(), "Loaded profile: Test Truck");
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(ProfilesTest, SwitchWhileConnectedIsRefusedAndTheCheckMarkGoesBack) {
    connect_mock();
    entry("unnamed.json")->trigger();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, "information");
    EXPECT_EQ(prompts.boxes[0].title, "Disconnect first");
    EXPECT_EQ(prompts.boxes[0].text, "Disconnect before switching vehicle profiles.");
    EXPECT_EQ(win->session().profile().name(), "Test Truck");
    EXPECT_EQ(checked_entries(), QStringList({"Test Truck"}));
    EXPECT_TRUE(win->session().is_connected());
}

TEST_F(ProfilesTest, ProfileWithARefusedFormulaIsListedButDoesNotLoad) {
    tick("ICP");
    const QString title = win->windowTitle();
    entry("Broken Formula")->trigger();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, "critical");
    EXPECT_EQ(prompts.boxes[0].title, "Profile load failed");
    try {
        obdcore::load_profile(profile_path("broken.json").toStdString());
        ADD_FAILURE() << "the fixture loads";
    } catch (const std::exception& e) {
        EXPECT_EQ(prompts.boxes[0].text, QString::fromStdString(e.what()));
    }
    EXPECT_EQ(win->session().profile().name(), "Test Truck");
    EXPECT_EQ(checked_entries(), QStringList({"Test Truck"}));
    EXPECT_EQ(win->windowTitle(), title);
    EXPECT_TRUE(ticked("ICP"));  // the window is unchanged
    EXPECT_EQ(win->views()->curves().size(), 1u);
}

TEST_F(ProfilesTest, ProfileWithoutANameIsListedByFileAndTitledUnnamed) {
    entry("unnamed.json")->trigger();
    EXPECT_EQ(status_text(), "Loaded profile: Unnamed profile");
    EXPECT_TRUE(win->windowTitle().endsWith("Unnamed profile"));
    EXPECT_EQ(checked_entries(), QStringList({"unnamed.json"}));
    EXPECT_EQ(win->browser()->keys().size(), 1u);
}

TEST_F(ProfilesTest, LoadDialogLoadsAFileWhereItLies) {
    QByteArray text = read_bytes(fixture("truck.json"));
    text.replace("Test Truck", "Elsewhere");
    prompts.file_answers.push_back(outside("elsewhere.json", text));
    win->profiles()->load_dialog();
    ASSERT_EQ(prompts.file_asks.size(), 1u);
    EXPECT_EQ(prompts.file_asks[0].caption, "Load vehicle profile");
    EXPECT_EQ(prompts.file_asks[0].dir, profiles);
    EXPECT_EQ(prompts.file_asks[0].filter, "Profiles (*.json)");
    EXPECT_EQ(status_text(), "Loaded profile: Elsewhere");
    EXPECT_FALSE(menu_texts().contains("Elsewhere"));
    EXPECT_TRUE(checked_entries().isEmpty());
}

TEST_F(ProfilesTest, ImportCopiesOnlyValidProfiles) {
    // Invalid: refused formula; nothing is copied.
    prompts.file_answers.push_back(outside("bad.json", read_bytes(fixture("broken.json"))));
    win->profiles()->import_profile();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].title, "Import failed");
    EXPECT_FALSE(QFile::exists(profile_path("bad.json")));
    EXPECT_EQ(prompts.file_asks[0].caption, "Import vehicle profile");
    EXPECT_TRUE(prompts.file_asks[0].dir.isEmpty());
    EXPECT_TRUE(prompts.choices.empty());

    // A file already in the profiles directory is simply loaded.
    prompts.file_answers.push_back(profile_path("unnamed.json"));
    win->profiles()->import_profile();
    EXPECT_EQ(prompts.boxes.size(), 1u);
    EXPECT_TRUE(prompts.choices.empty());
    EXPECT_EQ(win->session().profile().path, profile_path("unnamed.json").toStdString());
}

// A file named like one in the profiles directory (the default profile
// included) is never overwritten unasked: Cancel keeps the folder as it
// was, Keep both saves the import beside it, Replace replaces it.
TEST_F(ProfilesTest, ImportOfAnExistingNameAsks) {
    const QByteArray original = read_bytes(profile_path("truck.json"));
    QByteArray text = original;
    text.replace("Test Truck", "Imported Truck");
    const QString picked = outside("truck.json", text);
    struct Case {
        int choice;  // 0 Replace, 1 Keep both, 2 Cancel
        const char* loaded;
        const char* kept_as;
    };
    for (const Case& c : {Case{2, "Test Truck", nullptr}, Case{1, "Imported Truck", "truck-2.json"},
                          Case{1, "Imported Truck", "truck-3.json"}, Case{0, "Imported Truck", "truck.json"}}) {
        SCOPED_TRACE(c.choice);
        prompts.choices.clear();
        prompts.choice = c.choice;
        prompts.file_answers.push_back(picked);
        win->profiles()->import_profile();
        ASSERT_EQ(prompts.choices.size(), 1u);
        EXPECT_EQ(prompts.choices[0].title, "Replace profile?");
        EXPECT_EQ(prompts.choices[0].choices, QStringList({"Replace", "Keep both", "Cancel"}));
        EXPECT_EQ(prompts.choices[0].default_choice, 1);
        EXPECT_TRUE(prompts.choices[0].text.contains("truck.json")) << prompts.choices[0].text.toStdString();
        EXPECT_EQ(win->session().profile().name(), c.loaded);
        if (c.kept_as) {
            EXPECT_EQ(read_bytes(profile_path(c.kept_as)), text);
        }
        if (c.choice != 0) {
            EXPECT_EQ(read_bytes(profile_path("truck.json")), original);
        }
    }
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(ProfilesTest, ImportWhileConnectedCopiesThenRefusesTheSwitch) {
    connect_mock();
    QByteArray text = read_bytes(fixture("truck.json"));
    text.replace("Test Truck", "New Truck");
    prompts.file_answers.push_back(outside("new.json", text));
    win->profiles()->import_profile();
    EXPECT_TRUE(QFile::exists(profile_path("new.json")));
    EXPECT_EQ(prompts.box_titles(), QStringList({"Disconnect first"}));
    EXPECT_TRUE(menu_texts().contains("New Truck"));
    EXPECT_EQ(checked_entries(), QStringList({"Test Truck"}));
}

TEST_F(ProfilesTest, ReloadReadsTheFileAgain) {
    QByteArray text = read_bytes(profile_path("truck.json"));
    text.replace("Test Truck", "Changed On Disk");
    write_bytes(profile_path("truck.json"), text);
    win->profiles()->reload();
    EXPECT_EQ(status_text(), "Loaded profile: Changed On Disk");
    EXPECT_EQ(checked_entries(), QStringList({"Changed On Disk"}));
}

TEST_F(ProfilesTest, ExportWritesTheNormalisedFormAndReportsFailures) {
    prompts.file_answers.push_back(profile_path("truck.json"));
    win->profiles()->export_profile();
    EXPECT_EQ(prompts.file_asks[0].caption, "Export active profile");
    EXPECT_EQ(prompts.file_asks[0].dir, profiles);
    EXPECT_EQ(status_text(), "Exported profile to " + profile_path("truck.json"));
    const QByteArray written = read_bytes(profile_path("truck.json"));
    EXPECT_TRUE(written.contains("\"confidence\": \"verified\""));  // defaults written out
    obdcore::save_profile(win->session().profile(), tmp.filePath("again.json").toStdString());
    EXPECT_EQ(written, read_bytes(tmp.filePath("again.json")));

    win->statusBar()->showMessage("before");
    prompts.file_answers.push_back(tmp.filePath("no/such/dir/out.json"));
    win->profiles()->export_profile();
    EXPECT_EQ(prompts.box_titles(), QStringList({"Export failed"}));
    EXPECT_EQ(status_text(), "before");
}

TEST_F(ProfilesTest, EditorSaveReloadsWhileDisconnectedOnly) {
    QByteArray text = read_bytes(profile_path("truck.json"));
    text.replace("Test Truck", "Edited Truck");
    prompts.on_exec = [&](QDialog* dlg) {
        auto* editor = qobject_cast<JsonEditDialog*>(dlg);
        EXPECT_NE(editor, nullptr);
        editor->edit->setPlainText(QString::fromUtf8(text));
        editor->save();
        return editor->result();
    };
    win->profiles()->edit();
    EXPECT_EQ(prompts.dialog_titles, QStringList({QString::fromUtf8("Edit profile \u2014 truck.json")}));
    EXPECT_EQ(status_text(), "Loaded profile: Edited Truck");

    // Connected: the file changes, the active profile does not.
    connect_mock();
    text.replace("Edited Truck", "Edited Twice");
    win->profiles()->edit();
    EXPECT_EQ(read_bytes(profile_path("truck.json")), text);
    EXPECT_EQ(win->session().profile().name(), "Edited Truck");
    EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(ProfilesTest, EditorOnAFileThatIsGoneSaysSo) {
    ASSERT_TRUE(QFile::remove(profile_path("truck.json")));
    win->profiles()->edit();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, "critical");
    EXPECT_TRUE(prompts.boxes[0].text.contains("truck.json"));
    EXPECT_TRUE(prompts.dialog_titles.isEmpty());
}

TEST_F(ProfilesTest, InformationBoxListsTheMetadata) {
    win->profiles()->info();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, "information");
    EXPECT_EQ(prompts.boxes[0].title, "Active profile");
    EXPECT_EQ(prompts.boxes[0].text, "name: Test Truck\nyears: [2003, 2007]");
}

}  // namespace
}  // namespace gui::testing
