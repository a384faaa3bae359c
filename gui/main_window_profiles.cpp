// Profile menu: switching, importing, reloading, exporting and editing the
// active vehicle profile, and the Help menu's profile information box.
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

#include "json_edit_dialog.hpp"
#include "main_window.hpp"
#include "meta_text.hpp"
#include "profile.hpp"
#include "prompts.hpp"
#include "multi_axis_plot.hpp"
#include "single_plot.hpp"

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
    if (const obdcore::Json* name = meta.find("name"); name && name->is_string()) return qs(name->as_string());
    return qs(fs::path(path).filename().string());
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
    QSaveFile dst(to);
    if (!dst.open(QIODevice::WriteOnly) || dst.write(bytes) != bytes.size() || !dst.commit())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(to, dst.errorString()).toStdString());
}

}  // namespace

std::string MainWindow::_profiles_dir() const {
    return profiles_dir_override ? *profiles_dir_override : obdcore::profiles_dir();
}

void MainWindow::_rebuild_profile_menu() {
    // The entry being rebuilt away may be the one whose trigger runs this
    // very call, so the old actions go only once control returns to Qt.
    // (clear() itself deletes only what the menu owns: the separator.)
    for (QAction* a : profm->actions())
        if (a->parent() == this) a->deleteLater();
    profm->clear();
    if (_profile_group) _profile_group->deleteLater();
    _profile_group = new QActionGroup(this);
    _profile_group->setExclusive(true);

    std::optional<fs::path> active;
    if (ctl->profile.path) active = normalised(*ctl->profile.path);

    for (const auto& [path, meta] : obdcore::list_profiles(_profiles_dir())) {
        auto* entry = new QAction(entry_text(path, meta), _profile_group);
        entry->setCheckable(true);
        entry->setChecked(active && *active == normalised(path));
        connect(entry, &QAction::triggered, this, [this, path = path] { _load_profile(path); });
        profm->addAction(entry);
    }
    profm->addSeparator();
    _act(profm, QStringLiteral("Load Profile\u2026"), [this] { _load_profile_dialog(); });
    _act(profm, QStringLiteral("Import Profile\u2026"), [this] { _import_profile(); });
    _act(profm, QStringLiteral("Reload Active"), [this] { _reload_profile(); });
    _act(profm, QStringLiteral("Edit Active Profile (JSON)\u2026"), [this] { _edit_profile(); });
    _act(profm, QStringLiteral("Export Active Profile As\u2026"), [this] { _export_profile(); });
}

void MainWindow::_load_profile(const std::string& path) {
    // The polling thread works on the active profile's signals.
    if (ctl->connected) {
        prompts().information(this, QStringLiteral("Disconnect first"),
                              QStringLiteral("Disconnect before switching vehicle profiles."));
        _rebuild_profile_menu();
        return;
    }
    try {
        ctl->load_profile(path);
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Profile load failed"), qs(e.what()));
        _rebuild_profile_menu();
        return;
    }
    curves.clear();
    _color_i = 0;
    multi->clear();
    single->clear();
    _refresh_gauges();
    _rebuild_for_profile();
    _rebuild_profile_menu();
    status->showMessage(QStringLiteral("Loaded profile: %1").arg(qs(ctl->profile.name())));
}

void MainWindow::_load_profile_dialog() {
    const QString path =
        prompts().open_file(this, QStringLiteral("Load vehicle profile"), qs(_profiles_dir()), PROFILE_FILTER);
    if (!path.isEmpty()) _load_profile(path.toStdString());
}

void MainWindow::_import_profile() {
    const QString picked = prompts().open_file(this, QStringLiteral("Import vehicle profile"), QString(), PROFILE_FILTER);
    if (picked.isEmpty()) return;
    const QString dest = qs((fs::path(_profiles_dir()) / QFileInfo(picked).fileName().toStdString()).string());
    try {
        // Proves the file valid; only a profile that loads is copied in.
        (void)obdcore::load_profile(picked.toStdString());
        copy_profile_file(picked, dest);
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Import failed"), qs(e.what()));
        return;
    }
    _load_profile(dest.toStdString());
}

void MainWindow::_reload_profile() {
    if (ctl->profile.path) _load_profile(*ctl->profile.path);
}

void MainWindow::_export_profile() {
    const QString path =
        prompts().save_file(this, QStringLiteral("Export active profile"), qs(_profiles_dir()), PROFILE_FILTER);
    if (path.isEmpty()) return;
    try {
        obdcore::save_profile(ctl->profile, path.toStdString());
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Export failed"), qs(e.what()));
        return;
    }
    status->showMessage(QStringLiteral("Exported profile to %1").arg(path));
}

void MainWindow::_edit_profile() {
    if (!ctl->profile.path) return;
    const std::string p = *ctl->profile.path;
    std::unique_ptr<JsonEditDialog> dlg;
    try {
        dlg = std::make_unique<JsonEditDialog>(qs(p), this);
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Cannot edit profile"), qs(e.what()));
        return;
    }
    const int result = prompts().exec(dlg.get());
    dlg.reset();
    // While connected the file has changed on disk but the active profile
    // stays as it was loaded; "Reload Active" picks it up after disconnecting.
    if (result == QDialog::Accepted && !ctl->connected) _load_profile(p);
}

void MainWindow::_profile_info() {
    prompts().information(this, QStringLiteral("Active profile"), qs(profile_info_text(ctl->profile.meta)));
}

}  // namespace gui
