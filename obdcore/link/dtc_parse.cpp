#include "link/dtc_parse.hpp"

#include <algorithm>
#include <optional>

#include "link/hex.hpp"

namespace obdcore {

namespace {

constexpr const char* LETTER = "PCBU";

// The code pairs of one module's positive answer, or absent when it holds
// fewer pairs than its count byte announces.
std::optional<Bytes> code_pairs(const Bytes& data, bool can) {
    if (!can) return Bytes(data.begin() + 1, data.end());
    if (data.size() < 2) return std::nullopt;
    const std::size_t count = data[1], have = (data.size() - 2) / 2;
    if (count > have) return std::nullopt;
    return Bytes(data.begin() + 2, data.begin() + 2 + static_cast<std::ptrdiff_t>(2 * count));
}

}  // namespace

std::string decode_dtc(std::uint8_t b1, std::uint8_t b2) {
    std::string s(5, ' ');
    s[0] = LETTER[(b1 >> 6) & 3];
    s[1] = static_cast<char>('0' + ((b1 >> 4) & 3));
    s[2] = hex_digit(b1);
    s[3] = hex_digit(b2 >> 4);
    s[4] = hex_digit(b2);
    return s;
}

DtcAnswer parse_dtc_answer(const Response& reply, int svc) {
    DtcAnswer out;
    if (reply.silent()) return out;

    bool answered = false, unreadable = reply.adapter_error || reply.refused, refused = false;
    bool unsupported_only = true;  // every refusal says the service or its form is not supported
    for (const auto& m : reply.messages) {
        if (!m.complete) {
            unreadable = true;
            continue;
        }
        if (m.data.empty()) continue;
        if (m.data[0] == 0x7F && m.data.size() >= 2 && m.data[1] == svc - 0x40) {
            refused = true;
            unsupported_only = unsupported_only && m.data.size() >= 3 && (m.data[2] == 0x11 || m.data[2] == 0x12);
            if (out.detail.empty()) out.detail = hex_text(m.data, " ");
            continue;
        }
        if (m.data[0] != svc) continue;  // a late answer to another request
        auto pairs = code_pairs(m.data, reply.can);
        if (!pairs) {
            unreadable = true;
            continue;
        }
        answered = true;
        for (std::size_t i = 0; i + 1 < pairs->size(); i += 2) {
            if ((*pairs)[i] == 0 && (*pairs)[i + 1] == 0) continue;
            TroubleCode tc{decode_dtc((*pairs)[i], (*pairs)[i + 1]), m.module};
            if (std::find(out.codes.begin(), out.codes.end(), tc) == out.codes.end()) out.codes.push_back(std::move(tc));
        }
    }

    if (unreadable) {
        out.kind = DtcAnswer::Kind::unreadable;
        out.codes.clear();
        out.detail = reply.text;
    } else if (answered) {
        out.kind = DtcAnswer::Kind::codes;
        out.detail.clear();
    } else if (refused) {
        out.kind = unsupported_only ? DtcAnswer::Kind::not_supported : DtcAnswer::Kind::refused;
    } else if (reply.no_data) {
        out.kind = DtcAnswer::Kind::no_data;
    } else {
        out.kind = DtcAnswer::Kind::unreadable;
        out.detail = reply.text;
    }
    return out;
}

}  // namespace obdcore
