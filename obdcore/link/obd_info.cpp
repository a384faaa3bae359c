#include "link/obd_info.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "link/dtc_parse.hpp"
#include "link/hex.hpp"

namespace obdcore {

namespace {

constexpr std::uint8_t REPLY_OFFSET = 0x40;  // a positive answer's service byte is the request's plus 0x40

// The messages that answer `service` for `pid`: service byte and PID first.
// A message with frames missing is left out: its bytes cannot be trusted
// to be where they seem.
std::vector<const EcuMessage*> answers(const Response& reply, int service, int pid, std::size_t min_size) {
    std::vector<const EcuMessage*> out;
    for (const auto& m : reply.messages)
        if (m.complete && m.data.size() >= min_size && m.data[0] == service + REPLY_OFFSET && m.data[1] == pid)
            out.push_back(&m);
    return out;
}

// Printable ASCII as it is, any other byte as "\xNN", so that a text from
// the vehicle can neither break a line nor steer a terminal.
std::string shown_text(std::string_view raw) {
    std::string out;
    for (char ch : raw) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out.push_back(ch);
        else
            out += "\\x" + hex_byte(c);
    }
    return out;
}

// The data of the mode 09 answers for `pid`, one block per module.
std::vector<Bytes> info_payloads(const Response& reply, int pid) {
    std::vector<Bytes> out;
    for (auto& m : info_by_module(reply, pid)) out.push_back(std::move(m.data));
    return out;
}

// `b` cut into pieces of `size` bytes; a last shorter piece is kept.
std::vector<Bytes> pieces(const Bytes& b, std::size_t size) {
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < b.size(); at += size)
        out.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at),
                         b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + size)));
    return out;
}

// Monitor names by bit of bytes C and D; empty names are reserved bits.
constexpr std::array<const char*, 8> SPARK_MONITORS{"Catalyst",
                                                    "Heated catalyst",
                                                    "Evaporative system",
                                                    "Secondary air system",
                                                    // Later editions give this bit to the
                                                    // gasoline particulate filter.
                                                    "A/C refrigerant",
                                                    "Oxygen sensor",
                                                    "Oxygen sensor heater",
                                                    "EGR / VVT system"};
constexpr std::array<const char*, 8> COMPRESSION_MONITORS{"NMHC catalyst", "NOx / SCR aftertreatment", "",
                                                          "Boost pressure", "",  "Exhaust gas sensor",
                                                          "PM filter",     "EGR / VVT system"};
constexpr std::array<const char*, 3> CONTINUOUS_MONITORS{"Misfire", "Fuel system", "Components"};

MonitorStatus status_of(bool supported, bool incomplete) {
    if (!supported) return MonitorStatus::not_supported;
    return incomplete ? MonitorStatus::incomplete : MonitorStatus::complete;
}

}  // namespace

std::optional<PidBitmap> decode_pid_bitmap(const Response& reply, int service, int base) {
    // Mode 02 puts the frame number between the PID and the bitmap.
    const std::size_t at = service == 0x02 ? 3 : 2;
    std::optional<PidBitmap> out;
    for (const auto* m : answers(reply, service, base, at + 4)) {
        if (service == 0x02 && m->data[2] != 0) continue;
        if (!out) out.emplace();
        // The last bitmap's last bit would be PID 0x100, which no request can name.
        for (int bit = 0; bit < 32 && base + 1 + bit <= 0xFF; ++bit)
            if (m->data[at + static_cast<std::size_t>(bit / 8)] & (0x80 >> (bit % 8))) out->pids.insert(base + 1 + bit);
    }
    if (out) out->more = out->pids.count(base + 0x20) > 0;
    return out;
}

std::string pid_list_text(const PidSet& pids) {
    std::string out;
    for (int p : pids) {
        if (p < 0 || p > 0xFF) continue;
        if (!out.empty()) out.push_back(' ');
        out += hex_byte(static_cast<std::uint8_t>(p));
    }
    return out;
}

std::vector<ModuleData> info_by_module(const Response& reply, int pid) {
    std::vector<ModuleData> out;
    auto name = [](const EcuMessage& m) { return m.module.empty() ? m.sender : m.module; };
    auto msgs = answers(reply, 0x09, pid, 4);
    if (reply.can) {
        for (const auto* m : msgs) out.push_back({name(*m), Bytes(m->data.begin() + 3, m->data.end())});
        return out;
    }
    std::vector<std::string> senders;  // in the order they first answered
    std::map<std::string, std::multimap<int, const EcuMessage*>> by_sender;
    for (const auto* m : msgs) {
        if (!by_sender.count(m->sender)) senders.push_back(m->sender);
        by_sender[m->sender].emplace(m->data[2], m);
    }
    for (const auto& s : senders) {
        ModuleData d{name(*by_sender[s].begin()->second), {}};
        for (const auto& [seq, m] : by_sender[s]) d.data.insert(d.data.end(), m->data.begin() + 3, m->data.end());
        out.push_back(std::move(d));
    }
    return out;
}

std::optional<std::string> vin_of(const Bytes& b) {
    auto from = std::find_if(b.begin(), b.end(), [](std::uint8_t c) { return c != 0; });
    auto to = std::find_if(b.rbegin(), b.rend(), [](std::uint8_t c) { return c != 0; }).base();
    if (from >= to) return std::nullopt;
    return std::string(from, to);
}

std::vector<std::string> calibration_ids_of(const Bytes& b) {
    std::vector<std::string> out;
    for (const Bytes& id : pieces(b, 16)) {
        auto to = std::find_if(id.rbegin(), id.rend(), [](std::uint8_t c) { return c != 0; }).base();
        if (to != id.begin()) out.emplace_back(id.begin(), to);
    }
    return out;
}

std::vector<std::string> cvns_of(const Bytes& b) {
    std::vector<std::string> out;
    for (const Bytes& cvn : pieces(b, 4)) {
        if (cvn.size() < 4) continue;  // a cut-off answer
        std::string text;
        for (auto c : cvn) text += hex_byte(c);
        out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> ecu_names_of(const Bytes& b) {
    std::vector<std::string> out;
    for (Bytes name : pieces(b, 20)) {
        name.erase(std::remove(name.begin(), name.end(), 0), name.end());
        if (!name.empty()) out.emplace_back(name.begin(), name.end());
    }
    return out;
}

std::optional<std::string> decode_vin(const Response& reply) {
    for (const Bytes& b : info_payloads(reply, 0x02))
        if (auto vin = vin_of(b)) return shown_text(*vin);
    return std::nullopt;
}

bool is_valid_vin(std::string_view text) {
    if (text.size() != 17) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O' && c != 'Q');
    });
}

namespace {

// Every module's items of `pid` in one list, each read by `items_of` and
// shown with `show`.
template <typename ItemsOf, typename Show>
std::vector<std::string> all_modules(const Response& reply, int pid, ItemsOf items_of, Show show) {
    std::vector<std::string> out;
    for (const Bytes& b : info_payloads(reply, pid))
        for (const std::string& item : items_of(b)) out.push_back(show(item));
    return out;
}

}  // namespace

std::vector<std::string> decode_calibration_ids(const Response& reply) {
    return all_modules(reply, 0x04, calibration_ids_of, [](const std::string& s) { return shown_text(s); });
}

std::vector<std::string> decode_cvns(const Response& reply) {
    return all_modules(reply, 0x06, cvns_of, [](const std::string& s) { return s; });
}

std::vector<std::string> decode_ecu_names(const Response& reply) {
    return all_modules(reply, 0x0A, ecu_names_of, [](const std::string& s) { return shown_text(s); });
}

const char* monitor_status_text(MonitorStatus s) {
    switch (s) {
        case MonitorStatus::complete: return "complete";
        case MonitorStatus::incomplete: return "incomplete";
        case MonitorStatus::not_supported: break;
    }
    return "not supported";
}

Readiness readiness_from_bytes(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    Readiness r;
    r.mil_on = (a & 0x80) != 0;
    r.stored_codes = a & 0x7F;
    r.compression = (b & 0x08) != 0;
    // Byte B: bits 0-2 say a continuous monitor is supported, bits 4-6
    // that it is incomplete.
    for (int bit = 0; bit < 3; ++bit)
        r.monitors.push_back({CONTINUOUS_MONITORS[static_cast<std::size_t>(bit)],
                              status_of(b & (1 << bit), b & (1 << (bit + 4)))});
    // Bytes C and D: the same, bit for bit, for the engine kind's monitors.
    const auto& names = r.compression ? COMPRESSION_MONITORS : SPARK_MONITORS;
    for (int bit = 0; bit < 8; ++bit) {
        const char* name = names[static_cast<std::size_t>(bit)];
        if (*name) r.monitors.push_back({name, status_of(c & (1 << bit), d & (1 << bit))});
    }
    return r;
}

namespace {

// `from` joined into `into`: incomplete anywhere stays incomplete.
void join_readiness(Readiness& into, const Readiness& from) {
    into.mil_on = into.mil_on || from.mil_on;
    into.stored_codes += from.stored_codes;
    for (const Monitor& mon : from.monitors) {
        auto it = std::find_if(into.monitors.begin(), into.monitors.end(),
                               [&](const Monitor& x) { return x.name == mon.name; });
        if (it == into.monitors.end()) {
            into.monitors.push_back(mon);
        } else if (mon.status != MonitorStatus::not_supported && it->status != MonitorStatus::incomplete) {
            it->status = mon.status;
        }
    }
}

bool is_engine_name(const std::string& name) {
    return name.size() == 6 && std::equal(name.begin(), name.end(), "engine", [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
           });
}

}  // namespace

std::optional<Readiness> combine_readiness(const std::vector<ModuleReadiness>& modules) {
    if (modules.empty()) return std::nullopt;
    auto engine = std::find_if(modules.begin(), modules.end(), [](const auto& m) { return is_engine_name(m.module); });
    if (engine == modules.end())
        engine = std::find_if(modules.begin(), modules.end(), [](const auto& m) { return (m.b & 0x08) != 0; });
    if (engine == modules.end()) engine = modules.begin();
    const std::uint8_t kind = engine->b & 0x08;

    std::optional<Readiness> out;
    for (const auto& m : modules) {
        Readiness r = readiness_from_bytes(m.a, static_cast<std::uint8_t>((m.b & ~0x08) | kind), m.c, m.d);
        if (!out)
            out = std::move(r);
        else
            join_readiness(*out, r);
    }
    return out;
}

std::optional<Readiness> decode_readiness(const Response& reply) {
    std::vector<ModuleReadiness> modules;
    for (const auto* m : answers(reply, 0x01, 0x01, 6))
        modules.push_back({m->module.empty() ? m->sender : m->module, m->data[2], m->data[3], m->data[4], m->data[5]});
    return combine_readiness(modules);
}

std::optional<std::string> decode_freeze_frame_dtc(const Response& reply, int frame) {
    for (const auto* m : answers(reply, 0x02, 0x02, 5)) {
        if (m->data[2] != frame) continue;
        if (m->data[3] == 0 && m->data[4] == 0) return std::string();
        return decode_dtc(m->data[3], m->data[4]);
    }
    return std::nullopt;
}

std::optional<Bytes> decode_freeze_frame_value(const Response& reply, int pid, int frame) {
    for (const auto* m : answers(reply, 0x02, pid, 4))
        if (m->data[2] == frame) return Bytes(m->data.begin() + 3, m->data.end());
    return std::nullopt;
}

std::string protocol_description(std::string_view protocol) {
    static const std::array<std::pair<char, const char*>, 12> names{{
        {'1', "SAE J1850 PWM (41.6 kbaud)"},
        {'2', "SAE J1850 VPW (10.4 kbaud)"},
        {'3', "ISO 9141-2 (5 baud init)"},
        {'4', "ISO 14230-4 KWP (5 baud init)"},
        {'5', "ISO 14230-4 KWP (fast init)"},
        {'6', "ISO 15765-4 CAN (11 bit ID, 500 kbaud)"},
        {'7', "ISO 15765-4 CAN (29 bit ID, 500 kbaud)"},
        {'8', "ISO 15765-4 CAN (11 bit ID, 250 kbaud)"},
        {'9', "ISO 15765-4 CAN (29 bit ID, 250 kbaud)"},
        {'A', "SAE J1939 CAN (29 bit ID, 250 kbaud)"},
        {'B', "user CAN 1"},
        {'C', "user CAN 2"},
    }};
    std::string_view p = protocol;
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    if (p.empty() || p == "?") return "unknown";
    // "A6": protocol 6, found by the adapter's automatic search.
    const bool automatic = p.size() == 2 && (p[0] == 'A' || p[0] == 'a');
    if (p.size() == 1 || automatic) {
        char digit = p.back();
        if (digit >= 'a' && digit <= 'z') digit = static_cast<char>(digit - 32);
        for (const auto& [number, name] : names)
            if (number == digit)
                return std::string(p) + " - " + name + (automatic ? ", found automatically" : "");
    }
    return std::string(p);
}

}  // namespace obdcore
