#include "capture/clock_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "capture/text.hpp"

namespace obdcore {

std::string clock_text(double t, ClockForm form) {
    // Rounded to the millisecond first, so that 59.9996 s shows as the next
    // minute rather than as "59.1000".
    const double ms_total = std::round(t * 1000.0);
    constexpr double LIMIT_MS = 1e17;  // far beyond any calendar year localtime handles
    if (!std::isfinite(ms_total) || std::abs(ms_total) > LIMIT_MS) return time_text(t);
    const auto ms_all = static_cast<long long>(ms_total);
    long long secs = ms_all / 1000;
    long long ms = ms_all % 1000;
    if (ms < 0) {
        ms += 1000;
        --secs;
    }
    const std::time_t when = static_cast<std::time_t>(secs);
    std::tm local{};
    if (!::localtime_r(&when, &local)) return time_text(t);
    char date[64];
    const char* pattern = form == ClockForm::iso8601 ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S";
    if (std::strftime(date, sizeof date, pattern, &local) == 0) return time_text(t);
    char tail[32];
    if (form == ClockForm::iso8601) {
        const long offset_min = local.tm_gmtoff / 60;
        const long abs_min = std::labs(offset_min);
        std::snprintf(tail, sizeof tail, ".%03lld%c%02ld:%02ld", ms, offset_min < 0 ? '-' : '+', abs_min / 60,
                      abs_min % 60);
    } else {
        std::snprintf(tail, sizeof tail, ".%03lld", ms);
    }
    return std::string(date) + tail;
}

}  // namespace obdcore
