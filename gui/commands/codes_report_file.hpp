// Saving the codes report: as plain text, or as a PDF of the same text. Both
// are written through a temporary file renamed over the target, and only
// over nothing or a regular file.
#pragma once

#include <QString>
#include <optional>

namespace gui {

// The kinds of file Save Report… offers, in the file dialog's words.
inline const QString REPORT_TEXT_FILTER = QStringLiteral("Text report (*.txt)");
inline const QString REPORT_PDF_FILTER = QStringLiteral("PDF report (*.pdf)");

// Whether `path` is written as a PDF: by its extension, and when it has
// none (or another) by the kind picked in the dialog.
bool report_as_pdf(const QString& path, const QString& chosen_filter);

// Writes `text` to `path` as text or as a PDF; the reason on failure
// ("cannot write /x/report.pdf: not a regular file (a FIFO)").
std::optional<QString> write_report(const QString& path, const QString& text, bool pdf);

}  // namespace gui
