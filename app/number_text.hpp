// The number text every live view writes: printf's %g with six significant
// digits ("82", "12.5", "1.23457e+06", "1e-05", "-0"), independent of the
// process locale (Qt sets the user's locale at start, printf would follow it).
#pragma once

#include <string>

#include "base/number.hpp"

namespace app {

std::string number_text(double v);
// An integer is first converted to the nearest real.
std::string number_text(const obdcore::Number& v);

// A command-line option's number of seconds: a finite number, zero or
// more, and nothing after it; otherwise a runtime_error naming `flag`.
double parse_seconds(const std::string& flag, const std::string& text);

}  // namespace app
