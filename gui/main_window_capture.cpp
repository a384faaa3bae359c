// File menu, capture half: clearing the buffers, recording to a capture
// file, exporting the buffers, and replaying a recorded file.
#include <QAction>
#include <QFileInfo>
#include <QStatusBar>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

#include "capture.hpp"
#include "main_window.hpp"
#include "prompts.hpp"
#include "scheduler.hpp"

namespace gui {

namespace {

const QString CSV_FILTER = QStringLiteral("CSV (*.csv)");
const QString START_RECORDING = QStringLiteral("Start Recording\u2026");
const QString STOP_RECORDING = QStringLiteral("Stop Recording");

// The earliest sample time of any channel, absent values included.
std::optional<double> earliest_time(const obdcore::TimeSeriesStore& store) {
    std::optional<double> first;
    for (const auto& [key, samples] : store.snapshot())
        for (const auto& s : samples)
            if (!first || s.t < *first) first = s.t;
    return first;
}

std::size_t sample_count(const obdcore::TimeSeriesStore& store) {
    std::size_t n = 0;
    for (const auto& [key, samples] : store.snapshot()) n += samples.size();
    return n;
}

}  // namespace

void MainWindow::_new_capture() {
    // Channels and an attached recorder stay: a running recording goes on
    // in the same file.
    ctl->store->clear();
    ctl->t0 = obdcore::wall_clock();
    status->showMessage(QStringLiteral("New capture \u2014 buffers cleared."));
}

void MainWindow::_toggle_record() {
    if (ctl->store->has_recorder()) {
        try {
            ctl->stop_record();
        } catch (const std::exception& e) {
            // The recorder is detached before it is closed, so it is gone
            // either way; only the end of the file may be missing.
            prompts().critical(this, QStringLiteral("Recording failed"), QString::fromStdString(e.what()));
        }
        rec_act->setText(START_RECORDING);
        status->showMessage(QStringLiteral("Recording stopped."));
        return;
    }
    const QString path = prompts().save_file(this, QStringLiteral("Record capture to"), QString(), CSV_FILTER);
    if (path.isEmpty()) return;
    try {
        ctl->record(path.toStdString());
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Recording failed"), QString::fromStdString(e.what()));
        return;
    }
    rec_act->setText(STOP_RECORDING);
    status->showMessage(QStringLiteral("Recording to %1").arg(path));
}

void MainWindow::_export_capture() {
    const QString path = prompts().save_file(this, QStringLiteral("Export capture"), QString(), CSV_FILTER);
    if (path.isEmpty()) return;
    try {
        obdcore::export_csv(*ctl->store, path.toStdString());
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Export failed"), QString::fromStdString(e.what()));
        return;
    }
    status->showMessage(QStringLiteral("Exported capture to %1").arg(path));
}

void MainWindow::_open_capture() {
    if (ctl->connected) {
        prompts().information(this, QStringLiteral("Disconnect first"),
                              QStringLiteral("Disconnect before replaying a capture."));
        return;
    }
    const QString path = prompts().open_file(this, QStringLiteral("Open capture"), QString(), CSV_FILTER);
    if (path.isEmpty()) return;

    // The new store is filled completely before anything else sees it; a
    // file that cannot be read leaves the current store and picture alone.
    std::shared_ptr<obdcore::TimeSeriesStore> replayed;
    try {
        replayed = obdcore::replay_csv(path.toStdString(), std::make_shared<obdcore::TimeSeriesStore>(3600));
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Replay failed"), QString::fromStdString(e.what()));
        return;
    }

    // A recording belongs to the store it is attached to and ends with it.
    std::shared_ptr<obdcore::TimeSeriesStore> previous = std::move(ctl->store);
    ctl->store = replayed;
    if (auto rec = previous->detach_recorder()) {
        try {
            rec->close();
        } catch (const std::exception& e) {
            prompts().critical(this, QStringLiteral("Recording failed"), QString::fromStdString(e.what()));
        }
    }
    previous.reset();
    rec_act->setText(START_RECORDING);

    for (const std::string& key : curves.keys()) _remove_curve(key);
    ctl->t0 = earliest_time(*replayed).value_or(obdcore::wall_clock());

    // Tick exactly the replayed signals the profile knows, so that every
    // tick mark has a curve and every curve a tick mark.
    const std::vector<std::string> keys = replayed->keys();
    const bool was_blocked = tree->blockSignals(true);
    for (const auto& [key, item] : _items)
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) item->setCheckState(0, Qt::Unchecked);
    for (const std::string& key : keys) {
        QTreeWidgetItem* const* item = _items.find(key);
        if (!item) continue;
        (*item)->setCheckState(0, Qt::Checked);
        _add_curve(key);
    }
    tree->blockSignals(was_blocked);

    _redraw_curves(true);
    status->showMessage(QStringLiteral("Replay: %1 (%2 samples)")
                            .arg(QFileInfo(path).fileName())
                            .arg(sample_count(*replayed)));
}

}  // namespace gui
