#include "commands/capture_commands.hpp"

#include <QFileInfo>
#include <QMessageBox>
#include <exception>

#include "capture/export.hpp"
#include "capture/recorder.hpp"
#include "capture/wide_export.hpp"
#include "prompts.hpp"

namespace gui {

namespace {

const QString CSV_FILTER = QStringLiteral("CSV (*.csv)");

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The capture recorder, counting the rows it has written for the status bar.
class CountingRecorder : public obdcore::CsvRecorder {
public:
    CountingRecorder(const std::string& path, std::shared_ptr<std::atomic<std::size_t>> rows)
        : obdcore::CsvRecorder(path), _rows(std::move(rows)) {}
    void write(const std::string& key, double t, const std::optional<obdcore::Number>& v) override {
        obdcore::CsvRecorder::write(key, t, v);  // a failed write throws and is not counted
        _rows->fetch_add(1, std::memory_order_relaxed);
    }

private:
    std::shared_ptr<std::atomic<std::size_t>> _rows;
};

}  // namespace

CaptureCommands::CaptureCommands(app::Session& session, QWidget* window)
    : QObject(window), _session(session), _window(window) {}

std::optional<double> CaptureCommands::latest_sample() const {
    std::optional<double> latest;
    obdcore::TimeSeriesStore& store = _session.captures().store();
    for (const std::string& key : store.keys())
        if (auto t = store.channel(key).last_t(); t && (!latest || *t > *latest)) latest = t;
    return latest;
}

std::size_t CaptureCommands::unsaved_samples() const {
    const bool recording = _rows && _session.captures().is_recording();
    obdcore::TimeSeriesStore& store = _session.captures().store();
    std::size_t n = 0;
    for (const std::string& key : store.keys())
        for (const obdcore::Sample& s : store.channel(key).series()) {
            const bool exported = _saved_through && s.t <= *_saved_through;
            const bool recorded = recording && (!_recording_from || s.t > *_recording_from);
            if (!exported && !recorded) ++n;
        }
    return n;
}

bool CaptureCommands::new_capture() {
    if (const std::size_t unsaved = unsaved_samples(); unsaved > 0) {
        const auto answer = prompts().question(
            _window, QStringLiteral("Discard the capture?"),
            QStringLiteral("The capture holds %1 samples that are in no file: neither recorded nor exported.\n\n"
                           "Discard them? (File \u2192 Export Capture As\u2026 keeps them.)")
                .arg(unsaved),
            QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Discard) {
            emit status(QStringLiteral("New capture cancelled; the samples are kept."));
            return false;
        }
    }
    _session.captures().new_capture();
    _saved_through.reset();
    emit status(QStringLiteral("New capture \u2014 buffers cleared."));
    return true;
}

void CaptureCommands::toggle_record() {
    if (_session.captures().is_recording()) {
        try {
            _session.captures().stop_record();
        } catch (const std::exception& e) {
            // The recorder is detached before it is closed, so it is gone
            // either way; only the end of the file may be missing.
            _recording_holds_all = false;
            prompts().critical(_window, QStringLiteral("Recording failed"), qs(e.what()));
        }
        recording_ended();
        emit recording_changed(false);
        emit status(QStringLiteral("Recording stopped."));
        return;
    }
    const QString path = prompts().save_file(_window, QStringLiteral("Record capture to"), QString(), CSV_FILTER);
    if (path.isEmpty()) return;
    const bool holds_all = unsaved_samples() == 0;
    const std::optional<double> from = latest_sample();
    auto rows = std::make_shared<std::atomic<std::size_t>>(0);
    try {
        _session.captures().record(std::make_unique<CountingRecorder>(path.toStdString(), rows));
    } catch (const std::exception& e) {
        prompts().critical(_window, QStringLiteral("Recording failed"), qs(e.what()));
        return;
    }
    _rows = std::move(rows);
    _recording_path = path;
    _recording_from = from;
    _recording_holds_all = holds_all;
    emit recording_changed(true);
    emit status(QStringLiteral("Recording to %1").arg(path));
}

void CaptureCommands::recording_ended() {
    if (_recording_holds_all) _saved_through = latest_sample();
    _recording_holds_all = false;
}

std::optional<CaptureCommands::Recording> CaptureCommands::recording() const {
    if (!_session.captures().is_recording() || !_rows) return std::nullopt;
    return Recording{_recording_path, _rows->load(std::memory_order_relaxed)};
}

void CaptureCommands::check_recording() {
    auto error = _session.captures().store().take_recorder_error();
    if (!error) return;
    // The rows after the failed write are in memory only.
    _recording_holds_all = false;
    try {
        _session.captures().stop_record();
    } catch (const std::exception&) {
        // Closing after a failed write: the write's error is the one to show.
    }
    emit recording_changed(false);
    prompts().critical(_window, QStringLiteral("Recording failed"), qs(*error));
}

void CaptureCommands::export_capture() {
    QString kind = LONG_FORM;
    const QString path = prompts().save_file_as(_window, QStringLiteral("Export capture"), QString(),
                                                LONG_FORM + QStringLiteral(";;") + WIDE_TABLE, kind);
    if (path.isEmpty()) return;
    const bool wide = kind == WIDE_TABLE;
    // Samples that arrive while the file is written are not in it.
    const std::optional<double> through = latest_sample();
    const std::string out = path.toStdString();
    try {
        // While a replayed capture is reviewed, that is what is in memory.
        if (auto review = _session.captures().review())
            wide ? (void)obdcore::export_wide_csv(*review, out) : (void)obdcore::export_csv(*review, out);
        else
            wide ? (void)obdcore::export_wide_csv(_session.captures().store(), out)
                 : (void)obdcore::export_csv(_session.captures().store(), out);
    } catch (const std::exception& e) {
        prompts().critical(_window, QStringLiteral("Export failed"), qs(e.what()));
        return;
    }
    if (through) _saved_through = through;
    emit status(wide ? QStringLiteral("Exported capture as a wide table to %1").arg(path)
                     : QStringLiteral("Exported capture to %1").arg(path));
}

void CaptureCommands::open_capture() {
    if (_session.is_connected()) {
        prompts().information(_window, QStringLiteral("Disconnect first"),
                              QStringLiteral("Disconnect before replaying a capture."));
        return;
    }
    const QString path = prompts().open_file(_window, QStringLiteral("Open capture"), QString(), CSV_FILTER);
    if (path.isEmpty()) return;

    // A file that cannot be read leaves the current store and picture alone.
    app::ReplaySummary summary;
    try {
        summary = _session.captures().replay(path.toStdString());
    } catch (const std::exception& e) {
        prompts().critical(_window, QStringLiteral("Replay failed"), qs(e.what()));
        return;
    }
    if (summary.recording_error)
        prompts().critical(_window, QStringLiteral("Recording failed"), qs(*summary.recording_error));
    // The replaced store went with its recording; the replayed one is a file.
    _recording_holds_all = false;
    _saved_through.reset();
    emit recording_changed(false);
    emit replayed(summary.keys);
    QString counts = QStringLiteral("%1 samples").arg(summary.samples);
    if (summary.skipped > 0) counts += QStringLiteral("; %1 malformed rows skipped").arg(summary.skipped);
    emit status(QStringLiteral("Replay: %1 (%2)").arg(QFileInfo(path).fileName(), counts));
}

}  // namespace gui
