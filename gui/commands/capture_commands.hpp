// The File menu's capture commands: a new capture, recording to a capture
// file, exporting the buffers (the long form or a wide table), and
// replaying a recorded file.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/session.hpp"

class QWidget;

namespace gui {

class CaptureCommands : public QObject {
    Q_OBJECT
public:
    static inline const QString START_RECORDING = QStringLiteral("Start Recording\u2026");
    static inline const QString STOP_RECORDING = QStringLiteral("Stop Recording");
    // The kinds of file Export Capture As… offers.
    static inline const QString LONG_FORM = QStringLiteral("Capture, long form: t,key,value (*.csv)");
    static inline const QString WIDE_TABLE =
        QStringLiteral("Wide table for spreadsheets: time, one column per signal (*.csv)");

    CaptureCommands(app::Session& session, QWidget* window);

    // Empties the buffers; asks first when they hold samples that are in no
    // file. Returns whether they were emptied.
    bool new_capture();
    void toggle_record();
    void export_capture();
    void open_capture();
    // Run on every refresh: a recording whose write failed (a full disk, a
    // file-size limit) is ended here and reported as "Recording failed".
    void check_recording();
    // The session has stopped (a disconnect): a recording it ended kept
    // every sample up to then.
    void recording_ended();

    // A recording under way: its file and the rows written so far.
    struct Recording {
        QString path;
        std::size_t rows = 0;
    };
    std::optional<Recording> recording() const;
    // The samples in memory that no file holds: none while a recording has
    // taken every one of them, or after an export took them.
    std::size_t unsaved_samples() const;

signals:
    void status(const QString& text);
    // The recording entry's text follows whether a recording runs.
    void recording_changed(bool on);
    // A replayed store was installed; `keys` are its signals in file order.
    void replayed(const std::vector<std::string>& keys);

private:
    // The latest sample time in the store, if any.
    std::optional<double> latest_sample() const;

    app::Session& _session;
    QWidget* _window;
    // Rows the recording under way has written, counted as they are written.
    std::shared_ptr<std::atomic<std::size_t>> _rows;
    QString _recording_path;
    // The samples after this time go to the recording under way (absent:
    // it began on empty buffers and takes them all).
    std::optional<double> _recording_from;
    // The recording under way began when nothing in memory was unsaved, so
    // once it ends every sample up to its end is in a file.
    bool _recording_holds_all = false;
    // Samples up to this time are in a file (an export, a whole recording).
    std::optional<double> _saved_through;
};

}  // namespace gui
