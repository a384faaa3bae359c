// Signal and trouble-code records. Filled once by the profile loader and
// never modified afterwards, so both threads read them without locks.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "number.hpp"

namespace obdcore {

// A decode function turns response bytes (or the values of a derived
// signal's inputs) into a value. Ordinary failures (a byte the formula needs
// is missing, a division by zero, an overflow) give absent; it never throws.
using DecodeFn = std::function<std::optional<Number>(std::span<const Number>)>;

struct Pid {
    Pid() = default;
    Pid(std::string key_, std::string name_) : key(std::move(key_)), name(std::move(name_)) {}

    std::string key;
    std::string name;
    std::string mode = "22";
    std::string pid = "";
    std::int64_t nbytes = 2;
    std::string formula = "";
    DecodeFn decode;  // empty for "atrv"
    std::string unit = "";
    std::string group = "misc";
    Number vmin = Number(0.0);
    Number vmax = Number(100.0);
    std::string confidence = "verified";
    std::optional<std::int64_t> round;
    std::vector<std::string> deps;
    std::string notes = "";
    std::optional<Number> warn_hi;
    std::optional<Number> redline_hi;
    std::optional<Number> warn_lo;
    std::optional<Number> redline_lo;

    // "ok", "warn" or "crit": critical before warning, high before low,
    // every bound inclusive; an absent value is "ok".
    std::string zone(const std::optional<Number>& v) const;
};

struct Dtc {
    Dtc() = default;
    Dtc(std::string code_, std::string desc_, std::string system_ = "powertrain", bool no_start_ = false,
        std::string causes_ = "")
        : code(std::move(code_)), desc(std::move(desc_)), system(std::move(system_)), no_start(no_start_),
          causes(std::move(causes_)) {}

    std::string code;
    std::string desc;
    std::string system = "powertrain";
    bool no_start = false;
    std::string causes = "";
};

}  // namespace obdcore
