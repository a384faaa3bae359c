#include "link/elm_link.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "link/elm_parse.hpp"

namespace obdcore {

namespace {

using SteadyClock = std::chrono::steady_clock;

void pause(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string joined_upper(const std::vector<std::string>& lines, bool drop_blanks = false) {
    std::string out;
    for (const auto& l : lines)
        for (char c : l) {
            if (drop_blanks && c == ' ') continue;
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
        }
    return out;
}

bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// Index of the first `value` in `b`, or absent.
std::optional<std::size_t> find_byte(const Bytes& b, std::uint8_t value) {
    auto it = std::find(b.begin(), b.end(), value);
    if (it == b.end()) return std::nullopt;
    return static_cast<std::size_t>(it - b.begin());
}

}  // namespace

ElmLink::ElmLink(const std::optional<std::string>& port, int baud, bool verbose_) : verbose(verbose_) {
    if (port) _port.open(*port, baud, 0.2);
    pause(0.3);
    _port.discard_input();  // an adapter may greet on power-up; an unopened port fails here
}

ElmLink::~ElmLink() { close(); }

std::vector<std::string> ElmLink::cmd(const std::string& s, double settle, double timeout) {
    _port.discard_input();  // late bytes of an earlier exchange are not this answer
    _port.write(s + "\r");
    pause(settle);

    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                   std::chrono::duration<double>(std::max(0.0, timeout)));
    Bytes buf;
    while (SteadyClock::now() < deadline) {
        Bytes chunk = _port.read(256);
        if (chunk.empty()) continue;
        std::size_t room = MAX_ANSWER_BYTES - buf.size();
        buf.insert(buf.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(std::min(room, chunk.size())));
        if (std::find(chunk.begin(), chunk.end(), PROMPT) != chunk.end()) break;
    }

    std::string text = decode_ascii(buf);
    if (verbose) std::cout << "    [TX " << quoted_literal(s) << "] -> " << quoted_literal(text) << std::endl;
    return reply_lines(text, s);
}

void ElmLink::init() {
    cmd("ATZ", 1.0);  // reset; the adapter prints its banner
    for (const char* c : {"ATE0", "ATL0", "ATS0", "ATH0", "ATAT1", "ATSP0"}) cmd(c);
}

void ElmLink::fast_timing(bool on) {
    cmd(on ? "ATAT2" : "ATAT1");
    cmd(on ? "ATST19" : "ATST32");
}

void ElmLink::_read_protocol() {
    auto lines = cmd("ATDPN");
    std::string p;
    for (std::size_t i = 0; i < lines.size(); ++i) p += (i ? " " : "") + lines[i];
    _protocol = lines.empty() ? "?" : p;
}

bool ElmLink::connect() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The first request makes an adapter on automatic search try the
        // protocols, which takes seconds.
        std::string text = joined_upper(cmd("0100", 0.0, 8.0));
        if (contains(text, "41") && contains(text, "00")) {
            _read_protocol();
            return true;
        }
        for (const char* busy : {"UNABLE", "NODATA", "NO DATA", "ERROR", "SEARCHING"})
            if (contains(text, busy)) {
                pause(0.5);
                break;
            }
    }
    _read_protocol();
    return false;
}

bool ElmLink::is_can() { return is_can_protocol(_protocol); }

std::optional<Bytes> ElmLink::read_m01(const std::string& pid, int nbytes, double timeout) {
    Bytes b = lines_bytes(cmd("01" + pid, 0.0, timeout));
    auto at = find_byte(b, 0x41);
    if (!at || nbytes < 0) return std::nullopt;
    std::size_t from = *at + 2, n = static_cast<std::size_t>(nbytes);  // skip the echoed PID number
    if (from > b.size() || b.size() - from < n) return std::nullopt;
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

std::optional<Bytes> ElmLink::read_m22(const std::string& pid, double timeout) {
    Bytes b = lines_bytes(cmd("22" + pid, 0.0, timeout));
    auto at = find_byte(b, 0x62);
    if (!at) return std::nullopt;
    std::size_t from = *at + 3;  // skip the two-byte echo of the data identifier
    if (from >= b.size()) return std::nullopt;
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.end());
}

std::optional<double> ElmLink::read_atrv(double timeout) { return parse_volts(cmd("ATRV", 0.0, timeout)); }

std::vector<std::string> ElmLink::read_dtcs(const std::string& mode, int svc, double timeout) {
    auto lines = cmd(mode, 0.0, timeout);
    if (contains(joined_upper(lines, true), "NODATA")) return {};
    return parse_dtcs(lines, svc, is_can());
}

bool ElmLink::clear_dtcs() {
    auto lines = cmd("04", 0.0, 6.0);
    if (find_byte(lines_bytes(lines), 0x44)) return true;
    return contains(joined_upper(lines), "OK");
}

std::vector<std::string> ElmLink::query(const std::string& request, double timeout) {
    // Only hex digits: a request must not be able to smuggle in a carriage
    // return and a command of its own.
    const bool hex = !request.empty() && request.size() % 2 == 0 &&
                     std::all_of(request.begin(), request.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
                     });
    if (!hex) return {};
    return cmd(request, 0.0, timeout);
}

std::string ElmLink::adapter_version() {
    std::string out;
    for (const auto& l : cmd("ATI")) out += (out.empty() ? "" : " ") + l;
    return out;
}

void ElmLink::close() noexcept { _port.close(); }

std::vector<PortInfo> find_ports() { return rank_ports(list_serial_ports()); }

}  // namespace obdcore
