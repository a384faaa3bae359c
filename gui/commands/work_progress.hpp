// Adapter work a menu command has started and the window waits for without
// blocking: a small modal progress dialog with Cancel appears when the work
// takes longer than half a second, and Cancel gives the work's task up.
// Each piece of work gets a number, so that the report of work given up
// (or replaced) is recognised and ignored.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "app/session.hpp"

class QProgressDialog;
class QTimer;
class QWidget;

namespace gui {

class WorkProgress : public QObject {
    Q_OBJECT
public:
    // How long the work runs before the progress dialog appears.
    static constexpr int PROGRESS_DELAY_MS = 500;

    // The dialog is modal to `window` and titled `title`.
    WorkProgress(QWidget* window, QString title, QObject* parent);

    // Marks work under way, shown as `label`; returns its number.
    int begin(const QString& label);
    // The work has ended: the dialog goes.
    void end();
    bool busy() const { return _busy; }
    // True while `run` is the work under way.
    bool current(int run) const { return _busy && run == _run; }
    // The task that Cancel gives up. The work may have ended already (no
    // polling thread ran it, or polling had stopped): then nothing is kept.
    void follow(int run, std::shared_ptr<app::Task> task);
    // A new label for the work under way (the next stage of it).
    void set_label(const QString& label);
    // Gives up the work under way; its report will be ignored.
    void abandon();
    // The progress dialog, while it is shown.
    QProgressDialog* dialog() const { return _dialog; }

private:
    void show_dialog();

    QWidget* _window;
    QString _title;
    bool _busy = false;
    int _run = 0;
    QString _label;
    std::shared_ptr<app::Task> _task;
    QTimer* _delay;
    QProgressDialog* _dialog = nullptr;
};

}  // namespace gui
