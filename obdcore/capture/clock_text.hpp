// Sample times (seconds since the Unix epoch) as people read them: the
// local date and clock time to the millisecond.
#pragma once

#include <string>

namespace obdcore {

enum class ClockForm {
    // "2024-05-01 14:03:22.125": what spreadsheets take as a date and time.
    spreadsheet,
    // "2024-05-01T14:03:22.125+02:00": ISO 8601 with the local offset.
    iso8601,
};

// `t` in local time; a time that has no date (not finite, or out of the
// calendar's range) comes out as its seconds, as a capture file writes them.
std::string clock_text(double t, ClockForm form);

}  // namespace obdcore
