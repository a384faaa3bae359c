#include "commands/codes_report_file.hpp"

#include <QFileInfo>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <exception>

#include "base/output_file.hpp"

namespace gui {

namespace {

QString cannot_write(const QString& path, const QString& reason) {
    return QStringLiteral("cannot write %1: %2").arg(path, reason);
}

// A4 pages in the fixed-width font, so that the report's indented lines
// line up as they do in the text file; long lines wrap.
std::optional<QString> write_pdf(const QString& path, const QString& text) {
    // QSaveFile renames over the target, which would turn a FIFO or a
    // device into a regular file.
    if (auto refusal = obdcore::output_refusal(path.toStdString()))
        return cannot_write(path, QString::fromStdString(*refusal));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return cannot_write(path, file.errorString());
    {
        QPdfWriter pdf(&file);
        pdf.setCreator(QStringLiteral("Korvane"));
        pdf.setTitle(QStringLiteral("Trouble code report"));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                      QPageLayout::Millimeter));
        QTextDocument doc;
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(9);
        doc.setDefaultFont(font);
        doc.setPlainText(text);
        doc.print(&pdf);
    }
    if (!file.commit()) return cannot_write(path, file.errorString());
    return std::nullopt;
}

}  // namespace

bool report_as_pdf(const QString& path, const QString& chosen_filter) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("pdf")) return true;
    if (ext == QLatin1String("txt")) return false;
    return chosen_filter == REPORT_PDF_FILTER;
}

std::optional<QString> write_report(const QString& path, const QString& text, bool pdf) {
    if (pdf) return write_pdf(path, text);
    try {
        obdcore::write_file_replacing(path.toStdString(), text.toStdString());
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    }
    return std::nullopt;
}

}  // namespace gui
