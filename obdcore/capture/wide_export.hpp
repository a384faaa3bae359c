// The wide table: a capture written for spreadsheets, with the local clock
// time in the first column, one column per signal and one row per polling
// round.
//
// Rows are formed in time order: a sample joins the current row unless the
// row already holds a sample of its signal, or began more than ROW_SPAN_S
// before it; then it opens the next row, timed by its own sample. So each
// sample lands in exactly one cell, and a row holds what one round of
// polling read. A cell is empty where its signal was not read in that round
// or the read failed (the long form tells those apart).
//
// Written as CSV (RFC 4180: fields with a comma, a quote or a line end are
// quoted) to a temporary file beside the target, then renamed over it, as
// the long-form export is. A column title that a spreadsheet would run as a
// formula (one starting with '=', '+', '-' or '@') is written with a leading
// apostrophe, which spreadsheets take as "this is text".
#pragma once

#include <cstddef>
#include <string>

#include "acquisition/store.hpp"
#include "capture/review.hpp"

namespace obdcore {

// Longest span of one row, in seconds.
inline constexpr double ROW_SPAN_S = 1.0;

struct WideTable {
    std::size_t rows = 0;
    std::size_t columns = 0;  // signals, the time column aside
};

// Throws CaptureError naming the file when it cannot be written, and
// refuses a target that is not a regular file.
WideTable export_wide_csv(const TimeSeriesStore& store, const std::string& path);
WideTable export_wide_csv(const ReviewCapture& capture, const std::string& path);

}  // namespace obdcore
