#include "link/ecu_messages.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "link/hex.hpp"

namespace obdcore {

namespace {

// The line without blanks (the adapter separates bytes with them after ATS1).
std::string compact(std::string_view line) {
    std::string s;
    s.reserve(line.size());
    for (char c : line)
        if (c != ' ') s.push_back(c);
    return s;
}

bool all_hex(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return hex_value(c) >= 0; });
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

std::string hex_byte(std::uint8_t b) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 0xF]};
}

// The frames of one multi-frame message while they come in. Frame indices
// run 0 to F and wrap around, so an index becomes a sequence number: the
// free one nearest to the number expected next, within half a lap. Frames
// out of order still find their place, and a second block's frame with an
// index this block already holds does not.
struct Block {
    std::size_t first_line = 0;
    std::string sender;
    std::optional<std::size_t> length;  // announced by the byte-count line or the first frame
    std::map<int, Bytes> by_seq;
    int max_seq = -1;
    int frames = 0;
    std::size_t collected = 0;
    bool closed = false;  // a newer first frame of the same sender ended it

    bool full() const { return length && collected >= *length; }
    std::optional<int> seq_for(int index) const {
        if (closed || full()) return std::nullopt;
        const int expect = max_seq + 1;
        const int base = expect / 16 * 16 + index;
        std::optional<int> best;
        for (int cand : {base - 16, base, base + 16}) {
            if (cand < 0 || by_seq.count(cand) || std::abs(cand - expect) > 8) continue;
            if (!best || std::abs(cand - expect) < std::abs(*best - expect)) best = cand;
        }
        return best;
    }
    void add(int seq, Bytes bytes) {
        max_seq = std::max(max_seq, seq);
        collected += bytes.size();
        by_seq[seq] = std::move(bytes);
        ++frames;
    }
    EcuMessage message() const {
        EcuMessage m;
        m.sender = sender;
        m.frames = frames;
        int expect = 0;
        bool contiguous = !by_seq.empty();
        for (const auto& [seq, bytes] : by_seq) {
            if (seq != expect) contiguous = false;
            expect = seq + 1;
            m.data.insert(m.data.end(), bytes.begin(), bytes.end());
        }
        if (length) {
            m.complete = contiguous && m.data.size() >= *length;
            if (m.data.size() > *length) m.data.resize(*length);
        } else {
            m.complete = contiguous;
        }
        return m;
    }
};

class Assembler {
public:
    explicit Assembler(const FrameFormat& f) : _f(f) {}

    void line(std::size_t at, std::string_view text) {
        std::string s = compact(text);
        if (s.empty()) return;
        if (!_f.can) return legacy(at, s);
        if (_f.headers) return can_with_headers(at, s);
        can_without_headers(at, s);
    }

    std::vector<EcuMessage> finish() {
        for (const auto& b : _blocks) _done.emplace_back(b.first_line, b.message());
        std::stable_sort(_done.begin(), _done.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<EcuMessage> out;
        out.reserve(_done.size());
        for (auto& [at, m] : _done) out.push_back(std::move(m));
        return out;
    }

private:
    void single(std::size_t at, std::string sender, Bytes data, bool complete = true) {
        if (data.empty()) return;
        _done.emplace_back(at, EcuMessage{std::move(sender), std::move(data), 1, complete});
    }

    void legacy(std::size_t at, const std::string& s) {
        if (!all_hex(s)) return;
        Bytes b = hex_bytes(s);
        if (!_f.headers) return single(at, {}, std::move(b));
        // Priority or format byte, target, source; the data; a checksum.
        if (b.size() < 5) return;
        single(at, hex_byte(b[2]), Bytes(b.begin() + 3, b.end() - 1));
    }

    void can_without_headers(std::size_t at, const std::string& s) {
        if (s.size() >= 2 && s[1] == ':' && hex_value(s[0]) >= 0) {
            std::string_view payload = std::string_view(s).substr(2);
            if (!payload.empty() && !all_hex(payload)) return;
            frame(at, {}, hex_value(s[0]), hex_bytes(payload));
            return;
        }
        if (!all_hex(s)) return;
        if (s.size() == 3) {  // the byte count of the block that follows
            Block b;
            b.first_line = at;
            b.length = static_cast<std::size_t>(hex_value(s[0]) * 256 + hex_value(s[1]) * 16 + hex_value(s[2]));
            _blocks.push_back(std::move(b));
            return;
        }
        single(at, {}, hex_bytes(s));
    }

    void can_with_headers(std::size_t at, const std::string& s) {
        if (!all_hex(s)) return;
        const std::size_t header = _f.id_bits == 29 ? 8 : _f.id_bits == 11 ? 3 : (s.size() % 2 ? 3 : 8);
        if (s.size() <= header) return;
        std::string sender = upper(std::string_view(s).substr(0, header));
        Bytes b = hex_bytes(std::string_view(s).substr(header));
        if (b.empty()) return;
        const int kind = b[0] >> 4, low = b[0] & 0xF;
        if (kind == 0) {  // single frame: the low nibble is the length (0: the next byte is)
            std::size_t from = 1, len = static_cast<std::size_t>(low);
            if (low == 0 && b.size() > 1) from = 2, len = b[1];
            bool whole = b.size() >= from + len;
            single(at, std::move(sender), Bytes(b.begin() + static_cast<std::ptrdiff_t>(std::min(from, b.size())),
                                                b.begin() + static_cast<std::ptrdiff_t>(std::min(from + len, b.size()))),
                   whole);
        } else if (kind == 1) {  // first frame: 12-bit length, then the first data bytes
            if (b.size() < 2) return;
            for (auto& old : _blocks)
                if (old.sender == sender) old.closed = true;
            Block blk;
            blk.first_line = at;
            blk.sender = sender;
            blk.length = static_cast<std::size_t>(low * 256 + b[1]);
            blk.add(0, Bytes(b.begin() + 2, b.end()));
            _blocks.push_back(std::move(blk));
        } else if (kind == 2) {  // consecutive frame with its index
            frame(at, sender, low, Bytes(b.begin() + 1, b.end()));
        }
        // Flow control frames (kind 3) and anything else carry no answer.
    }

    // A numbered frame joins the oldest open block of its sender that still
    // misses that index. Without headers a frame 0 that fits nowhere starts
    // a block without a byte-count line; any other is a stray and dropped.
    void frame(std::size_t at, const std::string& sender, int index, Bytes bytes) {
        for (auto& b : _blocks)
            if (auto seq = b.sender == sender ? b.seq_for(index) : std::nullopt) return b.add(*seq, std::move(bytes));
        if (index != 0 || _f.headers) return;
        Block b;
        b.first_line = at;
        b.add(0, std::move(bytes));
        _blocks.push_back(std::move(b));
    }

    FrameFormat _f;
    std::vector<Block> _blocks;
    std::vector<std::pair<std::size_t, EcuMessage>> _done;
};

}  // namespace

FrameFormat frame_format(std::string_view protocol, bool headers) {
    char digit = 0;
    for (char c : protocol)
        if (c >= '0' && c <= '9') {
            digit = c;
            break;
        }
    FrameFormat f;
    f.headers = headers;
    if (digit == 0) return f;  // unknown: CAN, identifier size by line
    f.can = digit >= '6' && digit <= '9';
    if (f.can) f.id_bits = (digit == '7' || digit == '9') ? 29 : 11;
    return f;
}

std::vector<EcuMessage> ecu_messages(const std::vector<std::string>& lines, const FrameFormat& format) {
    Assembler a(format);
    for (std::size_t i = 0; i < lines.size(); ++i) a.line(i, lines[i]);
    return a.finish();
}

std::string module_name(std::string_view sender, const FrameFormat& format) {
    const bool eleven_bit = format.can && (format.id_bits == 11 || (format.id_bits == 0 && sender.size() == 3));
    if (eleven_bit && sender == "7E8") return "engine";
    if (eleven_bit && sender == "7E9") return "transmission";
    return std::string(sender);
}

}  // namespace obdcore
