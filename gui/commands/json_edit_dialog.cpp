#include "commands/json_edit_dialog.hpp"

#include <unistd.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/output_file.hpp"
#include "commands/line_numbered_edit.hpp"
#include "json/json.hpp"
#include "profile/files.hpp"
#include "prompts.hpp"

namespace gui {

namespace {

std::runtime_error file_error(const QString& what, const QString& path, const QString& why) {
    return std::runtime_error(QStringLiteral("%1 %2: %3").arg(what, path, why).toStdString());
}

// Writes the bytes and forces them to disk, so the rename that follows
// never publishes a file whose contents are still only in the page cache.
void write_file_synced(const QString& path, const QByteArray& bytes) {
    // A FIFO would hold the window in the open below; a device would take
    // the text. Only a regular file (or none yet) is written.
    if (auto refusal = obdcore::output_refusal(path.toStdString()))
        throw file_error("cannot write", path, QString::fromStdString(*refusal));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw file_error("cannot write", path, f.errorString());
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw file_error("cannot write", path, f.errorString());
    if (::fsync(f.handle()) != 0)
        throw file_error("cannot write", path, QString::fromLocal8Bit(std::strerror(errno)));
    f.close();
}

void remove_quietly(const QString& path) {
    std::error_code ec;
    std::filesystem::remove(path.toStdString(), ec);
}

}  // namespace

QString read_text_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw file_error("cannot read", path, f.errorString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw file_error("cannot read", path, f.errorString());
    // Decoding with replacement characters would quietly change the file on
    // the next save, so bytes that are not UTF-8 refuse the file instead.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) throw file_error("cannot read", path, QStringLiteral("not valid UTF-8"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

JsonEditDialog::JsonEditDialog(const QString& path_, QWidget* parent) : QDialog(parent), path(path_) {
    const QString text = read_text_file(path);
    setWindowTitle(QStringLiteral("Edit profile \u2014 %1").arg(QFileInfo(path).fileName()));
    resize(720, 560);

    auto* layout = new QVBoxLayout(this);
    edit = new LineNumberedEdit(this);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    edit->setFont(mono);
    edit->setPlainText(text);  // and the document counts as unmodified
    layout->addWidget(edit);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    connect(buttons->button(QDialogButtonBox::Save), &QPushButton::clicked, this, &JsonEditDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void JsonEditDialog::reject() {
    if (edit->document()->isModified()) {
        const auto answer = prompts().question(
            this, QStringLiteral("Discard changes?"),
            QStringLiteral("%1 has changes that are not saved.\n\nDiscard them?").arg(QFileInfo(path).fileName()),
            QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Discard) return;  // back to editing
    }
    QDialog::reject();
}

void JsonEditDialog::save() {
    const QString text = edit->toPlainText();
    const QByteArray bytes = text.toUtf8();

    // The rename at the end would put a regular file in the place of a FIFO
    // or a device; such a profile path is refused before anything is done.
    if (auto refusal = obdcore::output_refusal(path.toStdString())) {
        prompts().critical(this, QStringLiteral("Save failed"),
                           QString::fromStdString(
                               file_error("cannot write", path, QString::fromStdString(*refusal)).what()));
        return;
    }

    try {
        obdcore::parse_json(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const obdcore::JsonError& e) {
        edit->go_to_line(static_cast<int>(e.line()));
        prompts().critical(this, QStringLiteral("Invalid JSON"),
                           QStringLiteral("%1: %2").arg(path, QString::fromStdString(e.what())));
        return;
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Invalid JSON"),
                           QStringLiteral("%1: %2").arg(path, QString::fromStdString(e.what())));
        return;
    }

    // The new text goes to a side file first and is checked by the real
    // loader there; only a text that loads replaces the profile. The side
    // file is this dialog's business: errors name the profile itself.
    const QString tmp = path + QStringLiteral(".tmp");
    auto own_name = [&](const std::exception& e) { return QString::fromStdString(e.what()).replace(tmp, path); };
    try {
        write_file_synced(tmp, bytes);
    } catch (const std::exception& e) {
        remove_quietly(tmp);
        prompts().critical(this, QStringLiteral("Save failed"), own_name(e));
        return;
    }

    try {
        (void)obdcore::load_profile(tmp.toStdString());
    } catch (const std::exception& e) {
        remove_quietly(tmp);
        prompts().critical(this, QStringLiteral("Invalid profile"), own_name(e));
        return;
    }

    // rename(2) replaces the target in one step: the file is either the old
    // one or the new one, never a mixture.
    std::error_code ec;
    std::filesystem::rename(tmp.toStdString(), path.toStdString(), ec);
    if (ec) {
        remove_quietly(tmp);
        prompts().critical(this, QStringLiteral("Save failed"),
                           QString::fromStdString(file_error("cannot replace", path,
                                                             QString::fromStdString(ec.message()))
                                                      .what()));
        return;
    }
    accept();
}

}  // namespace gui
