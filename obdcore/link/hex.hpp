// Hexadecimal digits as adapters print them and requests carry them.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/adapter_link.hpp"

namespace obdcore {

// A hex digit's value, either case; -1 for anything else.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex digit pairs to bytes; a last odd digit is ignored. `s` holds only hex digits.
inline Bytes hex_bytes(std::string_view s) {
    Bytes out;
    out.reserve(s.size() / 2);
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(hex_value(s[i]) * 16 + hex_value(s[i + 1])));
    return out;
}

}  // namespace obdcore
