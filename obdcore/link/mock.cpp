#include "link/mock.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "link/dtc_parse.hpp"
#include "link/hex.hpp"

namespace obdcore {

namespace {

Bytes two_bytes(std::int64_t count) { return {static_cast<std::uint8_t>((count >> 8) & 0xFF), static_cast<std::uint8_t>(count & 0xFF)}; }

// The starter pulls the battery down for this long after the crank starts.
constexpr double SAG_SECONDS = 2.5;

// The PID of an OBD request ("010C": 0x0C); -1 unless the request is
// upper-case hex with a PID after the service byte.
int request_pid(const std::string& request) {
    if (request.size() < 4) return -1;
    for (char c : request)
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F')) return -1;
    return std::stoi(request.substr(2, 2), nullptr, 16);
}

Bytes joined(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The engine's answer, arrived `now`: the frames it takes on CAN, a single
// one up to seven bytes, else a first frame of six and consecutive ones of
// seven.
Response engine_answer(Bytes msg, double now) {
    Response r;
    EcuMessage m;
    m.sender = "7E8";
    m.module = "engine";
    m.frames = msg.size() <= 7 ? 1 : 1 + static_cast<int>((msg.size() - 6 + 6) / 7);  // ceil((n - 6) / 7)
    m.data = std::move(msg);
    m.arrival = now;
    r.frames = m.frames;
    r.messages.push_back(std::move(m));
    return r;
}

Response no_data() {
    Response r;
    r.no_data = true;
    return r;
}

}  // namespace

MockLink::MockLink(Clock clock) : _clock(std::move(clock)), _t0(_clock()) {}

std::optional<Bytes> MockLink::read_m22(const std::string& pid, double) {
    if (pid == "1446") {
        // ICP in counts of 0.57 psi, truncated toward zero. A clock that
        // stepped back gives a negative count, sent as its 16-bit two's
        // complement; only the low 16 bits matter, and fmod keeps them exact
        // for any elapsed time.
        double psi = std::min(540.0, 200.0 * elapsed());
        double counts = std::trunc(psi / 0.57);
        if (!std::isfinite(counts)) counts = 0.0;
        return two_bytes(static_cast<std::int64_t>(std::fmod(counts, 65536.0)));
    }
    if (pid == "09D0") return two_bytes(12288);  // FICM supply 48 V
    // The FICM's logic and vehicle power are battery feeds, so they sag with
    // the battery: 10.6 V, then 12.5 V, in counts of 1/256 V.
    if (pid == "09CF" || pid == "09CE") return two_bytes(elapsed() < SAG_SECONDS ? 2714 : 3200);
    if (pid == "1410") return two_bytes(125);  // fuel pulse width 1.0 ms, counts of 0.008 ms
    if (pid == "1440") return two_bytes(393);
    if (pid == "1442") return two_bytes(392);
    if (pid == "1445") return two_bytes(399);
    if (pid == "1310") return two_bytes(7314);
    return std::nullopt;
}

std::optional<Bytes> MockLink::m01_answer(const std::string& pid) {
    if (pid == "0C") return Bytes{0x00, 0x00};  // engine speed: not running
    if (pid == "05") return Bytes{0x7A};        // coolant 82 °C
    // Lamp on, one stored code; a compression-ignition engine (B3) with
    // misfire, fuel system and component monitors complete, and NMHC
    // catalyst, boost pressure and EGR monitors of which EGR is incomplete.
    if (pid == "01") return Bytes{0x81, 0x0F, 0x89, 0x80};
    if (pid == "03") return Bytes{0x04, 0x00};  // open loop (load); no second fuel system
    if (pid == "1C") return Bytes{0x01};        // OBD-II as defined by CARB
    if (pid == "51") return Bytes{0x04};        // diesel
    // This drive cycle: the continuous monitors and the NMHC catalyst
    // complete, EGR enabled and incomplete, boost pressure not enabled.
    if (pid == "41") return Bytes{0x00, 0x07, 0x81, 0x80};
    return std::nullopt;
}

std::optional<Bytes> MockLink::read_m01(const std::string& pid, int nbytes, double) {
    std::optional<Bytes> answer = m01_answer(pid);
    // Like the serial link: the first nbytes of the answer, absent when it is shorter.
    if (!answer || nbytes < 0 || answer->size() < static_cast<std::size_t>(nbytes)) return std::nullopt;
    answer->resize(static_cast<std::size_t>(nbytes));
    return answer;
}

std::vector<Reading> MockLink::read_m01_many(const std::vector<M01Request>& requests, double timeout) {
    std::vector<Reading> out;
    out.reserve(requests.size());
    for (const auto& r : requests) {
        auto bytes = read_m01(r.pid, r.nbytes, timeout);
        out.push_back({bytes, bytes ? _clock() : 0.0});
    }
    return out;
}

std::optional<double> MockLink::read_atrv(double) { return elapsed() < SAG_SECONDS ? 10.6 : 12.5; }

std::vector<TroubleCode> MockLink::read_dtcs(const std::string& mode, int, double) {
    if (mode == "03") return {{"P0148", "engine"}};
    // Built before permanent codes were required: the engine refuses mode 0A.
    if (mode == "0A") throw NotSupported("the vehicle does not support request 0A (7F 0A 11)");
    return {};
}

Response MockLink::query(const std::string& request, double, int) {
    const int pid = request_pid(request);
    if (pid < 0) return no_data();
    const double now = _clock();
    auto answer = [&](Bytes msg) { return engine_answer(std::move(msg), now); };
    const std::uint8_t p = static_cast<std::uint8_t>(pid);

    if (request.size() == 4 && request.starts_with("01")) {
        if (pid % 0x20 != 0) {
            if (auto b = m01_answer(hex_byte(p))) return answer(joined({0x41, p}, *b));
            return no_data();
        }
        // The bitmap of the PIDs read_m01 answers; its last bit says
        // whether any higher one does.
        auto has = [](int q) { return m01_answer(hex_byte(static_cast<std::uint8_t>(q))).has_value(); };
        Bytes msg{0x41, p, 0, 0, 0, 0};
        bool any = false;
        for (int q = pid + 1; q <= std::min(pid + 0x20, 0xFF); ++q) {
            bool on = has(q);
            for (int r = q + 1; q == pid + 0x20 && r <= 0xFF && !on; ++r) on = has(r);
            if (on) msg[2 + static_cast<std::size_t>((q - pid - 1) / 8)] |= static_cast<std::uint8_t>(0x80 >> ((q - pid - 1) % 8));
            any = any || on;
        }
        return any || pid == 0 ? answer(msg) : no_data();
    }
    if (request.size() == 6 && request.starts_with("02") && request.ends_with("00")) {
        // Frame 0, stored by P0148 while cranking cold: its bitmap (PIDs 02,
        // 03, 05, 0C), the code, fuel system open loop for the cold engine,
        // coolant 40 °C, 180 rpm.
        const std::pair<int, Bytes> frame[] = {
            {0x00, {0x68, 0x10, 0x00, 0x00}}, {0x02, {0x01, 0x48}}, {0x03, {0x01, 0x00}},
            {0x05, {0x50}},                   {0x0C, {0x02, 0xD0}},
        };
        for (const auto& [q, bytes] : frame)
            if (q == pid) return answer(joined({0x42, p, 0x00}, bytes));
        return no_data();
    }
    if (request.size() == 4 && request.starts_with("06")) {
        // Monitors EGR bank 1 (31) and boost pressure control bank 1 (85),
        // the bitmaps chained up to them; the boost test fails: 100 kPa
        // against a minimum of 120.
        const std::pair<int, Bytes> mids[] = {
            {0x00, {0x00, 0x00, 0x00, 0x01}},
            {0x20, {0x00, 0x00, 0x80, 0x01}},
            {0x40, {0x00, 0x00, 0x00, 0x01}},
            {0x60, {0x00, 0x00, 0x00, 0x01}},
            {0x80, {0x08, 0x00, 0x00, 0x00}},
            {0x31, {0x80, 0x24, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20}},
            {0x85, {0x81, 0x17, 0x27, 0x10, 0x2E, 0xE0, 0x4E, 0x20}},
        };
        for (const auto& [q, bytes] : mids)
            if (q == pid) return answer(joined({0x46, p}, bytes));
        return no_data();
    }
    if (request == "090B") {
        // In-use performance of a compression-ignition engine: general
        // denominator 80, 120 ignition cycles, then each monitor's
        // completions and opportunities.
        return answer(joined({0x49, 0x0B, 0x12}, {0x00, 0x50, 0x00, 0x78, 0x00, 0x0A, 0x00, 0x50, 0x00, 0x00, 0x00,
                                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x50, 0x00, 0x00,
                                                  0x00, 0x00, 0x00, 0x1E, 0x00, 0x50, 0x00, 0x19, 0x00, 0x50, 0x00,
                                                  0x00, 0x00, 0x00}));
    }
    if (request == "0902") return answer(joined({0x49, 0x02, 0x01}, text_bytes("1FTSW21P37EA00148")));
    if (request == "0904")
        return answer(joined({0x49, 0x04, 0x01}, text_bytes(std::string_view("MOCK-6.0-PCM\0\0\0\0", 16))));
    if (request == "0906") return answer({0x49, 0x06, 0x01, 0x5E, 0x0C, 0x71, 0xA3});
    if (request == "090A")
        return answer(joined({0x49, 0x0A, 0x01}, text_bytes(std::string_view("ECM\0-EngineControl\0\0", 20))));
    return no_data();
}

}  // namespace obdcore
