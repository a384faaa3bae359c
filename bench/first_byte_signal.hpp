// A mode 01 signal whose value is its first data byte, for the benchmarks
// that poll the fake vehicle (what is measured is the link, not scaling).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "profile/pid.hpp"

namespace bench {

inline obdcore::Pid first_byte_signal(const std::string& key, const std::string& pid, int nbytes) {
    obdcore::Pid p{key, key};
    p.mode = "01";
    p.pid = pid;
    p.nbytes = nbytes;
    p.decode = [](std::span<const obdcore::Number> b) -> std::optional<obdcore::Number> {
        return b.empty() ? std::nullopt : std::optional(b[0]);
    };
    return p;
}

// The six engine signals the polling benchmarks ask for, one or two bytes
// each: six per batched request.
inline std::vector<obdcore::Pid> six_engine_signals() {
    return {first_byte_signal("RPM", "0C", 2), first_byte_signal("SPEED", "0D", 1), first_byte_signal("ECT", "05", 1),
            first_byte_signal("MAP", "0B", 1), first_byte_signal("IAT", "0F", 1),   first_byte_signal("TPS", "11", 1)};
}

}  // namespace bench
