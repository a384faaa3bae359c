#include "prompts.hpp"

#include <QDialog>
#include <QFileDialog>

namespace gui {

void Prompts::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

void Prompts::critical(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

QMessageBox::StandardButton Prompts::warning(QWidget* parent, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton default_button) {
    return QMessageBox::warning(parent, title, text, buttons, default_button);
}

void Prompts::about(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::about(parent, title, text);
}

QMessageBox::StandardButton Prompts::question(QWidget* parent, const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button) {
    return QMessageBox::question(parent, title, text, buttons, default_button);
}

QString Prompts::open_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString Prompts::save_file(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

int Prompts::exec(QDialog* dialog) { return dialog->exec(); }

namespace {
Prompts real_prompts;
Prompts* current = &real_prompts;
}  // namespace

Prompts& prompts() { return *current; }

void set_prompts(Prompts* p) { current = p ? p : &real_prompts; }

}  // namespace gui
