// Replay: a capture file read back, row by row, into a store or any other
// sink (the review columns of capture/review.hpp).
//
// Reading: LF, CR LF and lone CR all end a line; blank lines are passed
// over. The first line must be the header "t,key,value"; a first line that
// is not the header but reads as a row is kept as one (a file cut from a
// longer capture), and any other first line refuses the file. A row is split
// at its first two commas; a row with fewer than three fields, whose time is
// not a finite number, whose value field is neither empty nor a number (text,
// or blanks only), or longer than MAX_LINE bytes is malformed: it is counted
// and passed over. An empty value field means "the read failed".
//
// Only regular files are read: a FIFO or a device is refused before a byte
// is read, and opening never waits for a writer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "acquisition/store.hpp"
#include "capture/file_io.hpp"

namespace obdcore {

// The longest line a capture may hold, line end excluded. Anything longer is
// a malformed row, read past without being kept in memory.
inline constexpr std::size_t MAX_LINE = 64 * 1024;

// What a read found: every data row (blank lines and the header aside),
// the malformed ones among them, and the times of the rows kept.
struct ReplayCounts {
    std::size_t rows = 0;
    std::size_t skipped = 0;
    std::optional<double> first;  // earliest time kept
    std::optional<double> last;   // latest time kept
    std::size_t kept() const { return rows - skipped; }
};

// One kept row: the key (valid only during the call), the time and the value.
using RowSink = std::function<void(std::string_view key, double t, const std::optional<double>& v)>;

// Reads the capture file at `path`, handing every kept row to `sink` in file
// order, and returns the counts. Throws CaptureError when the file cannot be
// opened or read, is not a regular file, or does not start with the header
// or a row.
ReplayCounts read_capture(const std::string& path, const RowSink& sink);

// Pushes the rows of a capture file into `store` (a new default store when
// null) in file order and returns it; `counts`, when given, receives the
// counts of the read. The store's rings keep only their last samples; the
// review columns keep them all.
std::shared_ptr<TimeSeriesStore> replay_csv(const std::string& path, std::shared_ptr<TimeSeriesStore> store,
                                            ReplayCounts* counts = nullptr);

}  // namespace obdcore
