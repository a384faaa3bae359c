// Texts from a profile or from the vehicle, made safe to print or show:
// every control character becomes a visible escape ("\x1b"), so such a
// text can neither move a terminal's cursor nor start a line of its own.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace obdcore {

// `text` with each control character (U+0000 to U+001F and U+007F) written
// as "\xNN" in lower-case hex; everything else is kept as it is.
inline std::string escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace obdcore
