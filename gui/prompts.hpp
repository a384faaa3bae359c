// Every message box, file dialog and modal dialog of the window goes through
// one Prompts object, so tests can answer them without a person. Message
// boxes show their text as plain text: the texts hold names from profiles
// and answers from the vehicle, which must never be taken as markup.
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
    // A save dialog offering several kinds of file (`filters`, ";;" apart);
    // `chosen` comes in as the one offered first and goes out as the one
    // picked. Empty when the user cancelled.
    virtual QString save_file_as(QWidget* parent, const QString& caption, const QString& dir, const QString& filters,
                                 QString& chosen);
    // A question answered by one of `choices` (button captions, in order):
    // returns the index of the one pressed. The last choice is the one Esc
    // and the close button pick; `default_choice` is the one Return picks.
    virtual int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& choices,
                       int default_choice);
    // Runs a modal dialog and returns its result code.
    virtual int exec(QDialog* dialog);
};

// The prompts in use; the real ones unless a test installed its own.
Prompts& prompts();
// Installs `p` (not owned), or the real prompts again with nullptr.
void set_prompts(Prompts* p);

}  // namespace gui
