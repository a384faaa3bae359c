// Capture files: long-format CSV "t,key,value", one row per sample.
//
// Writing: the header "t,key,value", then per sample the time (seconds since
// the Unix epoch, three decimals), the key unchanged and the value (an integer
// "82", a real in the real text form "82.0", empty when absent). Nothing is
// quoted, so a key holding a comma does not survive a round trip.
//
// Reading: LF, CR LF and lone CR all end a line; the first line is skipped
// whatever it holds; a line is split at its first two commas; a line with
// fewer than three fields, or whose time is not a number, is passed over.
// A value field that is neither empty nor a number (text, or blanks only)
// passes the row over as well: the store holds numbers and absent values,
// and an absent value means "the read failed", which such a row does not say.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "store.hpp"

namespace obdcore {

// A capture file could not be created, opened, read or written.
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Streams every sample to a file as it arrives. Each row goes to the file
// with its own write, so a process that dies (even by SIGKILL) leaves every
// row recorded before it; a row that cannot be written raises and the file
// is cut back to its last complete row.
class CsvRecorder : public Recorder {
public:
    explicit CsvRecorder(const std::string& path);  // throws when the file cannot be created
    ~CsvRecorder() override;
    CsvRecorder(const CsvRecorder&) = delete;
    CsvRecorder& operator=(const CsvRecorder&) = delete;

    void write(const std::string& key, double t, const std::optional<Number>& v) override;
    void close() override;
    const std::string& path() const { return _path; }

private:
    void append(std::string_view text);  // under _lock

    const std::string _path;
    std::mutex _lock;
    int _fd = -1;     // -1 once closed
    long long _size = 0;  // bytes of complete rows in the file
    std::string _row;     // reused row buffer
};

// Writes the store's buffers sorted by time (stable: equal times keep the
// channel order) to a temporary file beside `path`, then renames it over
// `path`, so a failed export leaves an existing file untouched.
std::string export_csv(const TimeSeriesStore& store, const std::string& path);
// Pushes the rows of a capture file into `store` (a new default store when
// null) in file order and returns it.
std::shared_ptr<TimeSeriesStore> replay_csv(const std::string& path, std::shared_ptr<TimeSeriesStore> store);

// "1700000000.124": three decimals, correctly rounded, ties to even; a
// negative value that rounds to zero keeps its minus ("-0.000").
std::string time_text(double t);
// "" for absent, "82" for an integer, the real text form for a real.
std::string value_text(const std::optional<Number>& v);
// A real as a capture file holds it: optional blanks, an optional sign, a
// decimal number (single underscores allowed between digits) or "inf",
// "infinity", "nan" in any letter case, optional blanks. Absent otherwise.
std::optional<double> parse_real(std::string_view s);

}  // namespace obdcore
