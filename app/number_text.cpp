#include "app/number_text.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace app {

std::string number_text(double v) {
    // NaN prints as "nan" whatever its sign bit says.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // std::to_chars with the general format and a precision behaves as %g
    // in the C locale: correctly rounded from the exact binary value, ties
    // to even, trailing zeros dropped.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

std::string number_text(const obdcore::Number& v) {
    return number_text(v.to_double());
}

double parse_seconds(const std::string& flag, const std::string& text) {
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v) || v < 0)
        throw std::runtime_error(flag + " needs a number of seconds, not '" + text + "'");
    return v;
}

}  // namespace app
