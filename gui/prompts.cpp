/*
 * Implements the real prompts. Each message box is built by hand so that its text can be forced to
 * plain text, while file dialogs and modal dialogs go straight to Qt. A file-scope pointer picks
 * the Prompts object that prompts() returns. It starts at a static real instance, and set_prompts
 * swaps it, falling back to that instance on nullptr, so a test can install an overriding object
 * and later restore the real one.
 */
#include "prompts.hpp"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>

namespace gui {

namespace {

// A message box as QMessageBox's static functions make it, but with its
// text taken as plain text whatever it looks like.
QMessageBox::StandardButton ask(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    // A result of -1 is reported as Cancel. Otherwise the clicked button is mapped back to its
    // standard button, which the header documents as NoButton when the box is closed unanswered.
    if (box.exec() == -1) return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

}  // namespace

void Prompts::information(QWidget* parent, const QString& title, const QString& text) {
    ask(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void Prompts::critical(QWidget* parent, const QString& title, const QString& text) {
    ask(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton Prompts::warning(QWidget* parent, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton default_button) {
    return ask(QMessageBox::Warning, parent, title, text, buttons, default_button);
}

void Prompts::about(QWidget* parent, const QString& title, const QString& text) {
    // Kept apart from ask because it shows no standard icon; the application's window icon stands
    // in at 64 by 64 pixels.
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box.exec();
}

QMessageBox::StandardButton Prompts::question(QWidget* parent, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button) {
    return ask(QMessageBox::Question, parent, title, text, buttons, default_button);
}

int Prompts::choose(QWidget* parent, const QString& title, const QString& text, const QStringList& choices,
                    int default_choice) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    std::vector<QPushButton*> buttons;
    // Buttons are added in the order of choices. Every one but the last takes the accept role and
    // the last takes the reject role. With {"Save","Discard","Cancel"} and default 0, Return gives
    // 0 and Esc gives 2.
    for (int i = 0; i < choices.size(); ++i)
        buttons.push_back(box.addButton(choices[i], i + 1 == choices.size() ? QMessageBox::RejectRole
                                                                             : QMessageBox::AcceptRole));
    // With no choices there are no buttons, so -1 is returned without showing the box.
    if (buttons.empty()) return -1;
    box.setEscapeButton(buttons.back());
    // A default_choice out of range leaves the default button to Qt.
    if (default_choice >= 0 && default_choice < static_cast<int>(buttons.size()))
        box.setDefaultButton(buttons[static_cast<std::size_t>(default_choice)]);
    box.exec();
    // The answer is found by matching the clicked button against the buttons added, in order.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    // When no added button was clicked, the last choice is returned, the same answer as Esc.
    return static_cast<int>(buttons.size()) - 1;
}

QString Prompts::save_file_as(QWidget* parent, const QString& caption, const QString& dir, const QString& filters,
                              QString& chosen) {
    // Qt reads `chosen` as the filter selected at first and writes back the one the user picked.
    return QFileDialog::getSaveFileName(parent, caption, dir, filters, &chosen);
}

QString Prompts::open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString Prompts::save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

int Prompts::exec(QDialog* dialog) { return dialog->exec(); }

namespace {
// A static instance, so `current` always has something to point at when no test has installed its
// own.
Prompts real_prompts;
Prompts* current = &real_prompts;
}  // namespace

Prompts& prompts() { return *current; }

void set_prompts(Prompts* p) { current = p ? p : &real_prompts; }

}  // namespace gui
