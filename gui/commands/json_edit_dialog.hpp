// The profile editor: the raw JSON text of one profile file in a plain text
// editor with line numbers. Saving validates the text as JSON and then as a
// profile before the file is replaced, so the file on disk is never left
// broken; errors name the profile's file and a JSON error puts the cursor on
// its line. Leaving with changes unsaved (Cancel, Esc, the close button)
// asks first.
#pragma once

#include <QDialog>
#include <QString>

#include "commands/line_numbered_edit.hpp"

namespace gui {

// A file's text as UTF-8 with every line end made a line feed; throws
// std::runtime_error naming the file when it cannot be read.
QString read_text_file(const QString& path);

class JsonEditDialog : public QDialog {
    Q_OBJECT
public:
    // Throws std::runtime_error when the file cannot be read.
    JsonEditDialog(const QString& path, QWidget* parent = nullptr);

    QString path;
    LineNumberedEdit* edit = nullptr;

public slots:
    // Validates and replaces the file; accepts the dialog only when the file was replaced.
    void save();
    // Closes the dialog; with unsaved changes only once the user said to discard them.
    void reject() override;
};

}  // namespace gui
