// Answers the window's message boxes, file dialogs and modal dialogs in
// tests, and keeps a log of what was shown.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "prompts.hpp"

namespace gui::testing {

// The one QApplication of the test program, made on first use. It lives
// until the process ends: destroying it among the exit-time destructors
// would meet Qt's own globals already gone.
inline void ensure_qapp() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

struct ShownBox {
    QString kind;  // "information", "critical", "warning", "question", "about"
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button;
};

struct FileAsk {
    QString kind;  // "open" or "save"
    QString caption;
    QString dir;
    QString filter;
};

struct Choice {
    QString title;
    QString text;
    QStringList choices;
    int default_choice;
};

class FakePrompts : public Prompts {
public:
    FakePrompts() { set_prompts(this); }
    ~FakePrompts() override { set_prompts(nullptr); }

    std::vector<ShownBox> boxes;
    std::vector<FileAsk> file_asks;
    std::deque<QString> file_answers;                     // empty text when none is left: cancelled
    QMessageBox::StandardButton answer = QMessageBox::NoButton;  // to questions and asking warnings
    std::function<int(QDialog*)> on_exec;                 // default: the dialog is rejected
    QStringList dialog_titles;
    std::vector<Choice> choices;
    int choice = -1;          // the answer to choose(); -1: the last choice (Esc)
    QString filter_answer;    // the kind of file save_file_as() picks; empty: the one offered first

    void information(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({"information", title, text, {}, QMessageBox::NoButton});
    }
    void critical(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({"critical", title, text, {}, QMessageBox::NoButton});
    }
    void about(QWidget*, const QString& title, const QString& text) override {
        boxes.push_back({"about", title, text, {}, QMessageBox::NoButton});
    }
    QMessageBox::StandardButton warning(QWidget*, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton default_button) override {
        boxes.push_back({"warning", title, text, buttons, default_button});
        return buttons == QMessageBox::Ok ? QMessageBox::Ok : answer;
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override {
        boxes.push_back({"question", title, text, buttons, default_button});
        return answer;
    }
    QString open_file(QWidget*, const QString& caption, const QString& dir, const QString& filter) override {
        file_asks.push_back({"open", caption, dir, filter});
        return next_file();
    }
    QString save_file(QWidget*, const QString& caption, const QString& dir, const QString& filter) override {
        file_asks.push_back({"save", caption, dir, filter});
        return next_file();
    }
    QString save_file_as(QWidget*, const QString& caption, const QString& dir, const QString& filters,
                         QString& chosen) override {
        file_asks.push_back({"save", caption, dir, filters});
        if (!filter_answer.isEmpty()) chosen = filter_answer;
        return next_file();
    }
    int choose(QWidget*, const QString& title, const QString& text, const QStringList& offered,
               int default_choice) override {
        choices.push_back({title, text, offered, default_choice});
        return choice >= 0 ? choice : static_cast<int>(offered.size()) - 1;
    }
    int exec(QDialog* dialog) override {
        dialog_titles.push_back(dialog->windowTitle());
        return on_exec ? on_exec(dialog) : QDialog::Rejected;
    }

    QStringList box_titles() const {
        QStringList out;
        for (const auto& b : boxes) out << b.title;
        return out;
    }

private:
    QString next_file() {
        if (file_answers.empty()) return {};
        QString f = file_answers.front();
        file_answers.pop_front();
        return f;
    }
};

}  // namespace gui::testing
