// Every message box, file dialog and modal dialog of the window goes through
// one Prompts object, so tests can answer them without a person.
#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

namespace gui {

class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void information(QWidget* parent, const QString& title, const QString& text);
    virtual void critical(QWidget* parent, const QString& title, const QString& text);
    // A warning box; with buttons it asks and returns the answer (NoButton when closed unanswered).
    virtual QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton default_button = QMessageBox::NoButton);
    virtual void about(QWidget* parent, const QString& title, const QString& text);
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button);
    // Empty when the user cancelled.
    virtual QString open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
    virtual QString save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
    // Runs a modal dialog and returns its result code.
    virtual int exec(QDialog* dialog);
};

// The prompts in use; the real ones unless a test installed its own.
Prompts& prompts();
// Installs `p` (not owned), or the real prompts again with nullptr.
void set_prompts(Prompts* p);

}  // namespace gui
