#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QStatusBar>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "commands/json_edit_dialog.hpp"
#include "commands/meta_text.hpp"
#include "base/output_file.hpp"
#include "commands/profile_commands.hpp"
#include "profile/files.hpp"
#include "prompts.hpp"
#include "shown_text.hpp"

namespace gui {

namespace fs = std::filesystem;

namespace {

const QString PROFILE_FILTER = QStringLiteral("Profiles (*.json)");

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Absolute and lexically normalised, without following links, so that
// "profiles/../profiles/a.json" and "profiles/a.json" name the same entry.
fs::path normalised(const std::string& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(path), ec);
    return (ec ? fs::path(path) : abs).lexically_normal();
}

// A menu caption: the metadata's "name" when it is a text, else the file name.
QString entry_text(const std::string& path, const obdcore::Json& meta) {
    if (const obdcore::Json* name = meta.find("name"); name && name->is_string()) return shown_caption(name->as_string());
    return shown_caption(fs::path(path).filename().string());
}

// "name-2.json", "name-3.json", …: the first name beside `taken` that is free.
fs::path free_name(const fs::path& taken) {
    const std::string stem = taken.stem().string();
    const std::string ext = taken.extension().string();
    for (int n = 2;; ++n) {
        fs::path candidate = taken.parent_path() / (stem + "-" + std::to_string(n) + ext);
        std::error_code ec;  // a name that cannot be looked at is passed over like a taken one
        const fs::file_status st = fs::symlink_status(candidate, ec);
        if (st.type() == fs::file_type::not_found) return candidate;
        if (n > 9999) throw std::runtime_error("no free name beside " + taken.string());
    }
}

// Copies the bytes of `from` over `to` through a temporary file in the
// target directory, so an existing profile is either kept or wholly replaced.
void copy_profile_file(const QString& from, const QString& to) {
    std::error_code ec;
    if (fs::equivalent(from.toStdString(), to.toStdString(), ec))
        throw std::runtime_error(QStringLiteral("'%1' and '%2' are the same file").arg(from, to).toStdString());
    QFile src(from);
    if (!src.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(from, src.errorString()).toStdString());
    const QByteArray bytes = src.readAll();
    if (src.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("cannot read %1: %2").arg(from, src.errorString()).toStdString());
    // QSaveFile renames over the target, which would turn a FIFO or a device
    // into a regular file.
    if (auto refusal = obdcore::output_refusal(to.toStdString()))
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(to, qs(*refusal)).toStdString());
    QSaveFile dst(to);
    if (!dst.open(QIODevice::WriteOnly) || dst.write(bytes) != bytes.size() || !dst.commit())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(to, dst.errorString()).toStdString());
}

}  // namespace

ProfileCommands::ProfileCommands(app::Session& session, QWidget* window, QMenu* menu)
    : QObject(window), _session(session), _window(window), _menu(menu) {}

std::string ProfileCommands::profiles_dir() const {
    return _dir_override ? *_dir_override : obdcore::profiles_dir();
}

void ProfileCommands::rebuild_menu() {
    // The entry being rebuilt away may be the one whose trigger runs this
    // very call, so the old actions go only once control returns to Qt.
    // (clear() itself deletes only what the menu owns: the separator.)
    for (QAction* a : _menu->actions())
        if (a->parent() == this) a->deleteLater();
    _menu->clear();
    if (_group) _group->deleteLater();
    _group = new QActionGroup(this);
    _group->setExclusive(true);

    std::optional<fs::path> active;
    if (_session.profile().path) active = normalised(*_session.profile().path);

    for (const auto& [path, meta] : obdcore::list_profiles(profiles_dir())) {
        auto* entry = new QAction(entry_text(path, meta), _group);
        entry->setCheckable(true);
        entry->setChecked(active && *active == normalised(path));
        connect(entry, &QAction::triggered, this, [this, path = path] { load(path); });
        _menu->addAction(entry);
    }
    _menu->addSeparator();
    const std::pair<QString, void (ProfileCommands::*)()> commands[] = {
        {QStringLiteral("Load Profile\u2026"), &ProfileCommands::load_dialog},
        {QStringLiteral("Import Profile\u2026"), &ProfileCommands::import_profile},
        {QStringLiteral("Reload Active"), &ProfileCommands::reload},
        {QStringLiteral("Edit Active Profile (JSON)\u2026"), &ProfileCommands::edit},
        {QStringLiteral("Export Active Profile As\u2026"), &ProfileCommands::export_profile},
    };
    for (const auto& [text, command] : commands) {
        auto* a = new QAction(text, this);
        connect(a, &QAction::triggered, this, [this, command = command] { (this->*command)(); });
        _menu->addAction(a);
    }
}

void ProfileCommands::load(const std::string& path) {
    // The polling thread works on the active profile's signals.
    if (_session.is_connected()) {
        prompts().information(_window, QStringLiteral("Disconnect first"),
                              QStringLiteral("Disconnect before switching vehicle profiles."));
        rebuild_menu();
        return;
    }
    try {
        _session.load_profile(path);
    } catch (const std::exception& e) {
        prompts().critical(_window, QStringLiteral("Profile load failed"), qs(e.what()));
        rebuild_menu();
        return;
    }
    emit profile_changed();
    rebuild_menu();
    emit status(QStringLiteral("Loaded profile: %1").arg(shown(_session.profile().name())));
}

void ProfileCommands::load_dialog() {
    const QString path =
        prompts().open_file(_window, QStringLiteral("Load vehicle profile"), qs(profiles_dir()), PROFILE_FILTER);
    if (!path.isEmpty()) load(path.toStdString());
}

void ProfileCommands::import_profile() {
    const QString picked = prompts().open_file(_window, QStringLiteral("Import vehicle profile"), QString(), PROFILE_FILTER);
    if (picked.isEmpty()) return;
    fs::path dest = fs::path(profiles_dir()) / QFileInfo(picked).fileName().toStdString();
    try {
        // Proves the file valid; only a profile that loads is copied in.
        (void)obdcore::load_profile(picked.toStdString());
        std::error_code ec;
        // A profile picked from the folder itself is already in place.
        if (fs::equivalent(picked.toStdString(), dest, ec)) {
            load(dest.string());
            return;
        }
        // Something that is not a regular file is refused by the copy below.
        if (fs::exists(fs::symlink_status(dest, ec)) && !obdcore::output_refusal(dest.string())) {
            const fs::path other = free_name(dest);
            const int choice = prompts().choose(
                _window, QStringLiteral("Replace profile?"),
                QStringLiteral("The profile folder already holds %1.\n\n"
                               "Replace it with the imported file, or keep both (the imported one as %2)?")
                    .arg(qs(dest.filename().string()), qs(other.filename().string())),
                {QStringLiteral("Replace"), QStringLiteral("Keep both"), QStringLiteral("Cancel")}, 1);
            if (choice == 1) {
                dest = other;
            } else if (choice != 0) {
                emit status(QStringLiteral("Import cancelled; the profile folder is unchanged."));
                return;
            }
        }
        copy_profile_file(picked, qs(dest.string()));
    } catch (const std::exception& e) {
        prompts().critical(_window, QStringLiteral("Import failed"), qs(e.what()));
        return;
    }
    load(dest.string());
}

void ProfileCommands::reload() {
    if (_session.profile().path) load(*_session.profile().path);
}

void ProfileCommands::export_profile() {
    const QString path =
        prompts().save_file(_window, QStringLiteral("Export active profile"), qs(profiles_dir()), PROFILE_FILTER);
    if (path.isEmpty()) return;
    try {
        obdcore::save_profile(_session.profile(), path.toStdString());
    } catch (const std::exception& e) {
        prompts().critical(_window, QStringLiteral("Export failed"), qs(e.what()));
        return;
    }
    emit status(QStringLiteral("Exported profile to %1").arg(path));
}

void ProfileCommands::edit() {
    if (!_session.profile().path) return;
    const std::string p = *_session.profile().path;
    std::unique_ptr<JsonEditDialog> dlg;
    try {
        dlg = std::make_unique<JsonEditDialog>(qs(p), _window);
    } catch (const std::exception& e) {
        prompts().critical(_window, QStringLiteral("Cannot edit profile"), qs(e.what()));
        return;
    }
    const int result = prompts().exec(dlg.get());
    dlg.reset();
    // While connected the file has changed on disk but the active profile
    // stays as it was loaded; "Reload Active" picks it up after disconnecting.
    if (result == QDialog::Accepted && !_session.is_connected()) load(p);
}

void ProfileCommands::info() {
    prompts().information(_window, QStringLiteral("Active profile"), qs(profile_info_text(_session.profile().meta)));
}

}  // namespace gui
