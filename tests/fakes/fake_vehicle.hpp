// A vehicle behind a fake ELM327 on a real pseudo-terminal, for tests and
// benchmarks that need an adapter behaving like one on a car:
// - each ECU answers after its own latency; the adapter waits its wait
//   (ATST, 205 ms after a reset, five seconds while it searches the
//   protocol) for a first answer and says NO DATA without one;
// - without an expected-answer count the adapter waits its closing time
//   for further ECUs before the prompt; with one it stops after that many
//   frames, or messages when it counts those; between exchanges it does
//   not listen, so a late answer is heard only when it comes while the
//   next request waits for its own (stray() puts one there at once);
// - batched mode 01 answers come as multi-frame blocks, headers on or off;
// - several ECUs, on 11-bit or 29-bit CAN or an older protocol;
// - an old adapter answers "?" to the answer count, to batched requests and,
//   if asked, to ATH1; a clone may say OK to ATH1 and show no headers.
// The scripted FakeAdapter underneath still takes on() for single commands.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_adapter.hpp"

namespace obdcore::testing {

struct FakeEcu {
    // "7E8" on 11-bit CAN, "18DAF110" on 29-bit CAN, the source byte
    // ("10") on the older protocols.
    std::string header = "7E8";
    double latency = 0.0;  // seconds from the request to its first frame
    std::map<std::uint8_t, std::vector<std::uint8_t>> m01;   // PID -> data bytes
    std::map<std::uint16_t, std::vector<std::uint8_t>> m22;  // identifier -> data bytes
    // Codes by request ("03", "07", "0A"); a mode 04 clears 03 and 07.
    std::map<std::string, std::vector<std::string>> codes;
    // Answers a batched request with its first PID only.
    bool batches_incomplete = false;
    // Whole messages (service byte first) by request, as sent ("0902",
    // "0A", "0600"): each is framed like any other answer; taken before
    // anything above, so "0A" -> {{7F 0A 11}} refuses permanent codes.
    std::map<std::string, std::vector<std::vector<std::uint8_t>>> replies;
};

// An engine ECU that answers the supported-PID requests (0100 lists 0120,
// which lists distance with the lamp on, 21) and six common signals: RPM
// 0C (2 bytes), speed 0D, coolant 05, manifold pressure 0B, intake air 0F,
// throttle 11 (1 byte each).
inline FakeEcu engine_ecu(double latency = 0.0, std::string header = "7E8") {
    FakeEcu e;
    e.header = std::move(header);
    e.latency = latency;
    e.m01 = {{0x00, {0xBE, 0x3E, 0xB8, 0x11}}, {0x0C, {0x1A, 0xF8}}, {0x0D, {0x32}}, {0x05, {0x7B}},
             {0x0B, {0x65}},                   {0x0F, {0x44}},       {0x11, {0x26}},
             {0x20, {0x80, 0x00, 0x00, 0x00}}, {0x21, {0x00, 0x00}}};
    return e;
}

// What the adapter's expected-answer count counts.
enum class Counts { frames, messages };

struct FakeVehicleOptions {
    std::string protocol = "6";  // as ATDPN gives it after "A"
    double closing_wait = 0.06;  // the adapter's wait for further answers
    bool takes_count = true;     // the expected-answer digit (version 1.3 on)
    bool takes_batches = true;   // several PIDs in one mode 01 request
    bool takes_headers = true;   // ATH1
    bool shows_headers = true;   // false: says OK to ATH1 and prints answers without them
    Counts counts = Counts::frames;
    bool nul_before_reply = false;
};

class FakeVehicle {
public:
    explicit FakeVehicle(FakeVehicleOptions options = {}, std::vector<FakeEcu> ecus = {engine_ecu()})
        : _o(std::move(options)), _ecus(std::move(ecus)) {
        _adapter.otherwise([this](const std::string& cmd) { return respond(cmd); });
    }

    // The same vehicle behind a Wi-Fi adapter: path() is its address.
    explicit FakeVehicle(OverTcp tcp, FakeVehicleOptions options = {}, std::vector<FakeEcu> ecus = {engine_ecu()})
        : _o(std::move(options)), _ecus(std::move(ecus)), _adapter(tcp) {
        _adapter.otherwise([this](const std::string& cmd) { return respond(cmd); });
    }

    const std::string& path() const { return _adapter.path(); }
    FakeAdapter& adapter() { return _adapter; }

    // A line the next reply starts with, as a late answer to an earlier
    // request would (text as the adapter prints it, e.g. "410D37").
    void stray(const std::string& line) {
        std::lock_guard lk(_m);
        _late.push_back({0.0, true, true, true, line});
    }
    void set_m01(std::size_t ecu, std::uint8_t pid, std::vector<std::uint8_t> bytes) {
        std::lock_guard lk(_m);
        _ecus.at(ecu).m01[pid] = std::move(bytes);
    }
    void set_options(const FakeVehicleOptions& o) {
        std::lock_guard lk(_m);
        _o = o;
    }
    // Requests that reached the vehicle, as sent (count digit included).
    std::vector<std::string> obd_requests() {
        std::vector<std::string> out;
        for (const auto& c : _adapter.received())
            if (!c.empty() && c.rfind("AT", 0) != 0) out.push_back(c);
        return out;
    }

private:
    using Bytes = std::vector<std::uint8_t>;

    static int hex_value(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    std::string hex(const Bytes& b) const {
        static const char* d = "0123456789ABCDEF";
        std::string s;
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (i && _spaces) s.push_back(' ');
            s.push_back(d[b[i] >> 4]);
            s.push_back(d[b[i] & 0xF]);
        }
        return s;
    }
    static std::string hex_compact(const Bytes& b) {
        static const char* d = "0123456789ABCDEF";
        std::string s;
        for (auto c : b) s += {d[c >> 4], d[c & 0xF]};
        return s;
    }
    std::string header_text(const std::string& h) const {
        if (!_spaces || h.size() != 8) return h + (_spaces ? " " : "");
        return h.substr(0, 2) + " " + h.substr(2, 2) + " " + h.substr(4, 2) + " " + h.substr(6, 2) + " ";
    }
    bool can() const { return _o.protocol >= "6" && _o.protocol <= "9"; }

    static Bytes code_bytes(const std::string& code) {
        static const std::string letters = "PCBU";
        int first = static_cast<int>(letters.find(code[0])) << 6 | (code[1] - '0') << 4 | hex_value(code[2]);
        return {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(hex_value(code[3]) * 16 + hex_value(code[4]))};
    }

    // The messages one ECU sends for a request (none when it stays silent).
    std::vector<Bytes> answer(FakeEcu& ecu, const Bytes& req) {
        if (auto it = ecu.replies.find(hex_compact(req)); it != ecu.replies.end()) return it->second;
        const std::uint8_t mode = req[0];
        if (mode == 0x01) {
            Bytes msg{0x41};
            for (std::size_t i = 1; i < req.size(); ++i) {
                auto it = ecu.m01.find(req[i]);
                if (it == ecu.m01.end()) continue;
                if (ecu.batches_incomplete && req.size() > 2 && msg.size() > 1) break;
                msg.push_back(req[i]);
                msg.insert(msg.end(), it->second.begin(), it->second.end());
            }
            if (msg.size() == 1) return {};
            return {msg};
        }
        if (mode == 0x22 && req.size() == 3) {
            auto it = ecu.m22.find(static_cast<std::uint16_t>(req[1] << 8 | req[2]));
            if (it == ecu.m22.end()) return {};
            Bytes msg{0x62, req[1], req[2]};
            msg.insert(msg.end(), it->second.begin(), it->second.end());
            return {msg};
        }
        if ((mode == 0x03 || mode == 0x07 || mode == 0x0A) && req.size() == 1) {
            const std::string key = mode == 0x03 ? "03" : mode == 0x07 ? "07" : "0A";
            const auto& codes = ecu.codes[key];
            const auto svc = static_cast<std::uint8_t>(mode + 0x40);
            if (can()) {
                Bytes msg{svc, static_cast<std::uint8_t>(codes.size())};
                for (const auto& c : codes) {
                    Bytes b = code_bytes(c);
                    msg.insert(msg.end(), b.begin(), b.end());
                }
                return {msg};
            }
            std::vector<Bytes> lines;  // three codes a line, empty slots 00 00
            for (std::size_t at = 0; at == 0 || at < codes.size(); at += 3) {
                Bytes msg{svc};
                for (std::size_t k = at; k < at + 3; ++k) {
                    Bytes b = k < codes.size() ? code_bytes(codes[k]) : Bytes{0, 0};
                    msg.insert(msg.end(), b.begin(), b.end());
                }
                lines.push_back(msg);
            }
            return lines;
        }
        if (mode == 0x04 && req.size() == 1) {
            ecu.codes["03"].clear();
            ecu.codes["07"].clear();
            return {{0x44}};
        }
        return {};
    }

    // The lines one message takes on the wire; the first flag of each pair
    // tells whether the line is a frame (a byte-count line is not).
    std::vector<std::pair<bool, std::string>> frames(const FakeEcu& ecu, const Bytes& msg) const {
        std::vector<std::pair<bool, std::string>> out;
        if (!can()) {
            if (!_headers) return {{true, hex(msg)}};
            Bytes line{0x48, 0x6B, static_cast<std::uint8_t>(hex_value(ecu.header[0]) * 16 + hex_value(ecu.header[1]))};
            line.insert(line.end(), msg.begin(), msg.end());
            std::uint8_t sum = 0;
            for (auto b : line) sum = static_cast<std::uint8_t>(sum + b);
            line.push_back(sum);
            return {{true, hex(line)}};
        }
        const std::string h = _headers ? header_text(ecu.header) : "";
        auto sep = [&] { return _spaces ? std::string(" ") : std::string(); };
        if (msg.size() <= 7) {
            if (!_headers) return {{true, hex(msg)}};
            Bytes f{static_cast<std::uint8_t>(msg.size())};
            f.insert(f.end(), msg.begin(), msg.end());
            return {{true, h + hex(f)}};
        }
        const std::size_t n = msg.size();
        char count[8];
        std::snprintf(count, sizeof count, "%03X", static_cast<unsigned>(n & 0xFFF));
        if (!_headers) out.push_back({false, count});
        Bytes first = _headers ? Bytes{static_cast<std::uint8_t>(0x10 | (n >> 8)), static_cast<std::uint8_t>(n & 0xFF)} : Bytes{};
        first.insert(first.end(), msg.begin(), msg.begin() + 6);
        out.push_back({true, _headers ? h + hex(first) : "0:" + sep() + hex(first)});
        int index = 1;
        for (std::size_t at = 6; at < n; at += 7, index = (index + 1) % 16) {
            Bytes cf(msg.begin() + static_cast<std::ptrdiff_t>(at), msg.begin() + static_cast<std::ptrdiff_t>(std::min(n, at + 7)));
            cf.resize(7, 0x00);  // the last frame is padded
            if (_headers) {
                cf.insert(cf.begin(), static_cast<std::uint8_t>(0x20 | index));
                out.push_back({true, h + hex(cf)});
            } else {
                out.push_back({true, std::string(1, "0123456789ABCDEF"[index]) + ":" + sep() + hex(cf)});
            }
        }
        return out;
    }

    Reply at_command(const std::string& c) {
        auto ok = [] { return Reply::lines({"OK"}); };
        if (c == "ATZ") {
            _headers = false;
            _spaces = true;
            _searching = true;
            _wait = 0x32 * 0.004096;
            return Reply::lines({"", "ELM327 v1.5"});
        }
        if (c.rfind("ATSP", 0) == 0) _searching = true;
        if (c.rfind("ATST", 0) == 0 && c.size() == 6) {
            const int v = hex_value(c[4]) * 16 + hex_value(c[5]);
            if (v > 0) _wait = v * 0.004096;
            return ok();
        }
        if (c == "ATS0" || c == "ATS1") {
            _spaces = c == "ATS1";
            return ok();
        }
        if (c == "ATH0") {
            _headers = false;
            return ok();
        }
        if (c == "ATH1") {
            if (!_o.takes_headers) return Reply::lines({"?"});
            _headers = _o.shows_headers;
            return ok();
        }
        if (c == "ATDPN") return Reply::lines({"A" + _o.protocol});
        if (c == "ATRV") return Reply::lines({"12.6V"});
        return ok();
    }

    static double steady_now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    Reply respond(const std::string& raw) {
        std::lock_guard lk(_m);
        std::string c;
        for (char ch : raw)
            if (ch != ' ') c.push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch);
        Reply r;
        if (_o.nul_before_reply) r.then(std::string(1, '\0'));
        if (c.rfind("AT", 0) == 0) {
            Reply at = at_command(c);
            for (auto& chunk : at.chunks) r.chunks.push_back(chunk);
            return r;
        }
        if (c.empty() || !std::all_of(c.begin(), c.end(), [](char ch) { return hex_value(ch) >= 0; }))
            return r.then("?\r\r>");
        std::optional<int> count;
        if (c.size() % 2) {
            if (!_o.takes_count) return r.then("?\r\r>");
            count = hex_value(c.back());
            c.pop_back();
        }
        Bytes req;
        for (std::size_t i = 0; i + 1 < c.size(); i += 2) req.push_back(static_cast<std::uint8_t>(hex_value(c[i]) * 16 + hex_value(c[i + 1])));
        if (req[0] == 0x01 && req.size() > 2 && !_o.takes_batches) return r.then("?\r\r>");

        // Every frame with the time it is on the bus, in time order.
        const double now = steady_now();
        std::vector<Event> events;
        if (!(req[0] == 0x01 && req.size() > 2 && !can())) {
            for (auto& ecu : _ecus) {
                double t = now + ecu.latency;
                for (const auto& msg : answer(ecu, req)) {
                    auto lines = frames(ecu, msg);
                    for (std::size_t k = 0; k < lines.size(); ++k) {
                        events.push_back({t, lines[k].first, k + 1 == lines.size(), false, lines[k].second});
                        t += 0.0005;
                    }
                }
            }
        }
        // Late frames of earlier exchanges still on their way, and stray
        // lines at once; the adapter counts them like any other. What came
        // while it was not listening is gone.
        std::vector<Event> all;
        for (auto& e : _late)
            if (e.injected || e.t >= now) all.push_back({std::max(e.t, now), e.frame, e.last, e.injected, e.text});
        _late.clear();
        all.insert(all.end(), events.begin(), events.end());
        std::stable_sort(all.begin(), all.end(), [](const Event& a, const Event& b) { return a.t < b.t; });

        // The adapter listens for the first answer its wait long, then a
        // wait long after each one for more.
        const double wait = _searching ? 5.0 : _wait;
        double listening_until = now + wait, emitted_at = now;
        int heard = 0;
        std::size_t i = 0;
        for (; i < all.size(); ++i) {
            if (count && heard >= *count) break;
            if (all[i].t > listening_until) break;
            r.then(all[i].text + "\r", std::max(0.0, all[i].t - emitted_at));
            emitted_at = std::max(emitted_at, all[i].t);
            listening_until = emitted_at + wait;
            heard += _o.counts == Counts::frames ? all[i].frame : all[i].frame && all[i].last;
        }
        _late.assign(all.begin() + static_cast<std::ptrdiff_t>(i), all.end());  // too late for this exchange
        if (i == 0) return r.then("NO DATA\r\r>", wait);
        _searching = false;
        const bool cut_short = count && heard >= *count;
        return r.then("\r>", cut_short ? 0.0 : _o.closing_wait);
    }

    // A frame (or byte-count line) and when it is on the bus.
    struct Event {
        double t;
        bool frame;     // a byte-count line is not one
        bool last;      // the last line of its message
        bool injected;  // put there by stray(): heard at the next request whenever it comes
        std::string text;
    };

    std::mutex _m;
    FakeVehicleOptions _o;
    std::vector<FakeEcu> _ecus;
    std::vector<Event> _late;  // lines that missed their exchange, by when they are on the bus
    bool _headers = false;
    bool _spaces = true;
    bool _searching = true;        // the first request after a reset searches the protocol
    double _wait = 0x32 * 0.004096;  // ATST: the wait for a first answer
    // Last: its responder thread ends before the state it reads goes.
    FakeAdapter _adapter;
};

}  // namespace obdcore::testing
