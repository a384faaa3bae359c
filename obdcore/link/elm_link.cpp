#include "link/elm_link.hpp"

#include <algorithm>
#include <cstdio>

#include "base/escape.hpp"
#include "link/dtc_parse.hpp"
#include "link/elm_parse.hpp"
#include "link/elm_reads.hpp"
#include "link/hex.hpp"
#include "link/obd_info.hpp"
#include "link/port_address.hpp"
#include "link/tcp_transport.hpp"

namespace obdcore {

namespace {

// Most PIDs in one mode 01 request (ISO 15765-4).
constexpr std::size_t PER_REQUEST = 6;

// How long the answer to a bare carriage return (a prompt) is waited for
// while looking for the adapter's rate, and how long the line must then be
// quiet before the reset.
constexpr double PROMPT_WAIT_S = 0.05;
constexpr double QUIET_S = 0.05;

// The waits of leaving the adapter as it was found: a device that does not
// take a command by then is not waited for.
constexpr double HANG_UP_WAIT_S = 0.2;

// The longest a connect to a network adapter waits before "no answer".
constexpr double NETWORK_ANSWER_S = 2.9;

double seconds_since(Deadline start) { return std::chrono::duration<double>(SteadyClock::now() - start).count(); }

bool contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::vector<std::string> texts(const AdapterAnswer& a) {
    std::vector<std::string> out;
    out.reserve(a.lines.size());
    for (const auto& l : a.lines) out.push_back(l.text);
    return out;
}

std::string joined(const AdapterAnswer& a) {
    std::string out;
    for (const auto& l : a.lines) out += (out.empty() ? "" : " ") + l.text;
    return out;
}

bool answered_ok(const AdapterAnswer& a) {
    return std::any_of(a.lines.begin(), a.lines.end(), [](const ReplyLine& l) { return contains(upper(l.text), "OK"); });
}

// Text an adapter could have sent: at a wrong rate the bytes arrive
// mangled, mostly with the high bit set or as stray control characters.
bool plain_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 && u < 0x7F) || c == '\t';
    });
}

bool plain_answer(const AdapterAnswer& a) {
    return !a.lines.empty() &&
           std::all_of(a.lines.begin(), a.lines.end(), [](const ReplyLine& l) { return plain_text(l.text); });
}

// Text some device meant to send, control characters and all: mostly
// printable, with a few letters or digits. What a wrong rate makes of an
// adapter's answer is mostly bytes with the high bit set.
bool readable_answer(const AdapterAnswer& a) {
    std::size_t bytes = 0, printable = 0, alnum = 0;
    for (const auto& l : a.lines)
        for (char c : l.text) {
            const auto u = static_cast<unsigned char>(c);
            ++bytes;
            printable += u >= 0x20 && u < 0x7F;
            alnum += (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
        }
    return alnum >= 2 && printable * 4 >= bytes * 3;
}

// Readable text that does not name an ELM327: an adapter cut short at
// its prompt still names itself and is not taken for another device.
bool foreign_answer(const AdapterAnswer& a) { return readable_answer(a) && !contains(upper(joined(a)), "ELM"); }

std::string rate_list(const std::vector<int>& rates) {
    std::string out;
    for (std::size_t i = 0; i < rates.size(); ++i) out += (i ? ", " : "") + std::to_string(rates[i]);
    return out;
}

std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

// A network address gives a socket that init() connects, with the link's
// cancel flags in place; anything else is a serial port, opened here.
std::unique_ptr<Transport> open_serial(const std::optional<std::string>& port, int baud) {
    if (port) {
        if (auto address = parse_network_address(*port)) return std::make_unique<TcpTransport>(std::move(*address));
        if (upper(port->substr(0, 6)) == "TCP://")
            throw TransportError("could not open " + escape_text(*port) + ": not a network address (tcp://HOST:PORT)");
    }
    auto serial = std::make_unique<SerialPort>();
    if (port) serial->open(*port, baud == AUTO_BAUD ? ElmLink::AUTO_RATES[0] : baud);
    serial->discard_input();  // an unopened port fails here
    return serial;
}

// The complete answers to the supported-PID request of `base`.
std::vector<const EcuMessage*> bitmaps(const Response& reply, int base) {
    std::vector<const EcuMessage*> out;
    for (const auto& m : reply.messages)
        if (m.complete && m.data.size() >= 6 && m.data[0] == 0x41 && m.data[1] == base) out.push_back(&m);
    return out;
}

bool marks(const EcuMessage& bitmap, int pid) {
    const int bit = pid - bitmap.data[1] - 1;
    return bit >= 0 && bit < 32 && (bitmap.data[2 + static_cast<std::size_t>(bit / 8)] & (0x80 >> (bit % 8)));
}

}  // namespace

ElmLink::ElmLink(const std::optional<std::string>& port, int baud) : ElmLink(open_serial(port, baud), baud) {}

ElmLink::ElmLink(std::unique_ptr<Transport> transport, int baud)
    : _channel(std::move(transport)), _baud(baud), _auto(baud == AUTO_BAUD) {}

ElmLink::~ElmLink() { close(); }

std::optional<int> ElmLink::baud() const {
    if (_baud == AUTO_BAUD) return std::nullopt;
    return _baud;
}

void ElmLink::report(const std::string& step) const {
    if (_progress) _progress(step);
}

void ElmLink::set_messages(std::shared_ptr<MessageSink> sink) {
    _messages = sink ? std::move(sink) : drop_messages();
    _policy.set_messages(_messages);
    if (_verbose) _channel.set_trace(_messages);
}

void ElmLink::set_verbose(bool on) {
    _verbose = on;
    _channel.set_trace(on ? _messages : nullptr);
}

std::vector<std::string> ElmLink::cmd(const std::string& s, double settle, double timeout) {
    return texts(_channel.command(s, settle, timeout));
}

void ElmLink::settle() { _channel.drain(QUIET_S, _timeouts.settle); }

bool ElmLink::probe() {
    // A carriage return first ends whatever half command the adapter holds.
    _channel.interrupt_command(PROMPT_WAIT_S);
    AdapterAnswer a = _channel.command("ATI", _timeouts.probe);
    // Only a whole answer counts: a line of plain text and the prompt. At a
    // wrong rate a fragment can look like text ("ELM32") but never ends so.
    // Text without the prompt, at some rate: another kind of device
    // answered there, unless a later rate finds the adapter (a slow adapter
    // cut short names itself and is not taken for one).
    if (!a.prompt && foreign_answer(a) && _stranger.empty()) _stranger = joined(a);
    if (!plain_answer(a) || !a.prompt) return false;
    // The answer to the carriage return may still be on its way; let the
    // line go quiet so it is not taken for the reset's answer.
    _channel.drain(QUIET_S, 0.3);
    return true;
}

void ElmLink::find_rate() {
    for (int rate : AUTO_RATES) {
        _channel.check_cancel();
        report("looking for the adapter at " + std::to_string(rate) + " baud");
        _tried.push_back(rate);
        _channel.transport().set_rate(rate);
        if (probe()) {
            _baud = rate;
            return;
        }
    }
    if (!_stranger.empty()) not_an_adapter(_stranger);
    throw SerialError("No answer from the adapter on " + _channel.transport().name() + " (tried " + rate_list(_tried) +
                      " baud). Check the port, the cable and that the adapter has power.");
}

void ElmLink::not_an_adapter(const std::string& said) const {
    throw TransportError("The device on " + _channel.transport().name() + " is not an ELM327 adapter: it answered '" +
                      escape_text(said.substr(0, 80)) + "'");
}

AdapterAnswer ElmLink::require(const std::string& command, double timeout, const char* stage) {
    AdapterAnswer a = _channel.command(command, timeout);
    if (a.prompt) return a;
    const std::string& name = _channel.transport().name();
    // Text but never the prompt: something else is on the port, talking.
    if (command == "ATZ" && foreign_answer(a)) not_an_adapter(joined(a));
    if (command == "ATZ" && !_channel.transport().rate()) throw TransportError("No adapter at " + name + ": no answer");
    if (command == "ATZ" && !_auto)  // the typed rate is the only one tried
        throw SerialError("No answer from the adapter on " + name + " (tried " + std::to_string(_baud) +
                          " baud). Check the port, the cable and that the adapter has power.");
    throw SerialError("The adapter on " + name + " stopped answering " + stage + " (no answer to " + command +
                      " within " + seconds_text(timeout) + " s). Check the cable and that the adapter has power.");
}

void ElmLink::init() {
    const Deadline started = SteadyClock::now();
    auto* tcp = dynamic_cast<TcpTransport*>(&_channel.transport());
    if (tcp) _baud = AUTO_BAUD;  // a socket has no line rate to report
    if (tcp && !tcp->is_open()) {
        report("connecting to " + tcp->name());
        tcp->connect(deadline_after(TcpTransport::CONNECT_WAIT_S), _channel.interrupt());
    }
    settle();
    if (_auto && _channel.transport().rate()) {
        find_rate();
    } else {
        _auto = false;
        _tried = {_baud};
    }
    report("resetting the adapter");
    // Over a network an adapter that took the connection answers at once:
    // the whole connect is over within NETWORK_ANSWER_S.
    double reset_wait = _timeouts.reset;
    if (tcp) reset_wait = std::clamp(NETWORK_ANSWER_S - seconds_since(started), std::min(1.0, reset_wait), reset_wait);
    require("ATZ", reset_wait, "after its reset");  // the adapter restarts and prints its banner
    report("setting up the adapter");
    // Echo, line feeds and blanks off; headers on, so that every frame
    // names the ECU it came from; adaptive timing; automatic protocol.
    for (const char* c : {"ATE0", "ATL0", "ATS0"}) require(c, _timeouts.at, "during set-up");
    _headers_asked = answered_ok(require("ATH1", _timeouts.at, "during set-up"));
    if (!_headers_asked)
        say(MessageLevel::warning, "The adapter refused headers (ATH1): answers are read without their modules.");
    for (const char* c : {"ATAT1", "ATSP0"}) require(c, _timeouts.at, "during set-up");
}

void ElmLink::fast_timing(bool on) {
    // Turning it off happens on the way out (a disconnect, the window
    // closing), where an adapter still busy with a cut-short answer must not
    // hold things up: the settings are lost at its next reset anyway.
    const double wait = on ? _timeouts.at : std::min(_timeouts.at, HANG_UP_WAIT_S);
    _channel.command(on ? "ATAT2" : "ATAT1", wait);
    if (on)
        _policy.set_wait_level(0);
    else
        _channel.command("ATST32", wait);  // the adapter's default
}

void ElmLink::read_protocol() {
    auto lines = cmd("ATDPN", 0.0, _timeouts.at);
    std::string p;
    for (std::size_t i = 0; i < lines.size(); ++i) p += (i ? " " : "") + lines[i];
    _protocol = lines.empty() ? "?" : p;
}

bool ElmLink::connect() {
    // One request: an adapter on automatic search tries the protocols now,
    // which takes seconds; no complete 41 00 means the vehicle did not
    // answer (ignition off, no OBD port power, no protocol found). Its
    // lines are read once the protocol tells how.
    report("searching for the vehicle's protocol");
    _policy.reset();
    _fresh.clear();
    AdapterAnswer search = _channel.command("0100", _timeouts.search);
    read_protocol();
    _policy.set_format(frame_format(_protocol, _headers_asked));
    Response reply = _policy.read(search);
    _vehicle_answered = !bitmaps(reply, 0x00).empty();
    _vehicle_reply.clear();
    if (!_vehicle_answered) {
        // The adapter's verdict ("UNABLE TO CONNECT") is a line of words;
        // "SEARCHING..." comes first, and data it could not read is no verdict.
        for (const auto& l : search.lines) {
            const bool data = std::all_of(l.text.begin(), l.text.end(), [](char c) { return c == ' ' || hex_value(c) >= 0; });
            if (!data && upper(l.text) != "SEARCHING...") _vehicle_reply = escape_text(l.text.substr(0, 40));
        }
        return false;
    }
    fast_timing(true);  // an older adapter that refuses it keeps its own timing
    probe_request_modes(reply);
    _fresh.emplace("0100", std::move(reply));
    return true;
}

bool ElmLink::is_can() const { return is_can_protocol(_protocol); }

void ElmLink::probe_request_modes(const Response& search) {
    const auto found = bitmaps(search, 0x00);
    for (const auto* m : found)
        for (int pid = 1; pid <= 0x20; ++pid)
            if (marks(*m, pid)) _policy.mark_supported(pid);
    _policy.mark_supported(0x00);
    _policy.set_count_kind(CountKind::untried);
    if (!is_can()) return;  // only CAN vehicles take several PIDs at once

    // Two PIDs in one request, 0100 and the next bitmap (or the first PID
    // an ECU lists): an answer of at least eight bytes, so of two frames
    // from any ECU that has both.
    auto listed = [&](int pid) {
        return std::any_of(found.begin(), found.end(), [&](const auto* m) { return marks(*m, pid); });
    };
    int second = listed(0x20) ? 0x20 : 0;
    for (int pid = 1; !second && pid < 0x20; ++pid)
        if (listed(pid)) second = pid;
    if (!second) {
        say(MessageLevel::info, "The adapter or the vehicle takes one signal per request.");
        return;
    }
    const int ecus = static_cast<int>(std::min<std::size_t>(found.size(), RequestPolicy::MAX_COUNT));
    Sent pair = probe_pair(static_cast<std::uint8_t>(second), ecus);

    // An answer to the pair, even one the count cut short, shows that the
    // vehicle takes several PIDs at once; no answer at all tells nothing,
    // and polling tries (the misses of batches that go unanswered end it).
    const Response& batch = pair.reply;
    const bool silent = batch.messages.empty() && !batch.refused && !batch.adapter_error;
    const bool batches = silent || std::any_of(batch.messages.begin(), batch.messages.end(), [](const EcuMessage& m) {
                             return m.data.size() >= 6 && m.data[0] == 0x41 && m.data[1] == 0x00;
                         });
    _policy.set_batching(batches);
    if (!batches) say(MessageLevel::info, "The adapter or the vehicle takes one signal per request.");
    if (batches && second == 0x20) keep_next_bitmap(batch, found);
}

Sent ElmLink::probe_pair(std::uint8_t second, int ecus) {
    // Sent with the number of ECUs as the count: an adapter that counts
    // messages gives them all complete, one that counts frames stops short.
    // A "?" to the counted form is asked again without the count. A vehicle
    // too slow for the short wait gives NO DATA here; polling then
    // lengthens the wait on signals it lists.
    RequestOptions o;
    o.timeout = 2.0;
    o.force_count = ecus;
    o.learn = false;
    o.may_lengthen = false;
    Sent sent = _policy.request("0100" + hex_byte(second), o);
    const Response& reply = sent.reply;
    // A "?" to the count: the request layer took note (the adapter takes
    // none), or the pair was refused as well and the count is still to be seen.
    if (sent.count == 0) return sent;
    if (reply.messages.empty()) {
        _policy.set_count_kind(CountKind::untried);  // no answer to tell by
        return sent;
    }
    // Every ECU's message, complete, one of them of several frames: the
    // adapter counted messages. Fewer: it stopped after that many frames,
    // and what it cut off is left to go by.
    int whole = 0;
    bool multi = false;
    for (const auto* m : bitmaps(reply, 0x00)) {
        ++whole;
        multi |= m->frames > 1;
    }
    _policy.set_count_kind(whole >= ecus && multi ? CountKind::messages : CountKind::frames);
    if (whole < ecus) _channel.drain(QUIET_S, 0.3);
    return sent;
}

void ElmLink::keep_next_bitmap(const Response& batch, const std::vector<const EcuMessage*>& found) {
    // Each ECU's share of the pair's answer serves the first request for
    // 0120, when every ECU that announced it is there.
    Response next;
    next.can = batch.can;
    const std::vector<std::pair<std::uint8_t, int>> walk{{0x00, 4}, {0x20, 4}};
    for (const auto* m : bitmaps(batch, 0x00)) {
        auto parts = walk_batch(*m, walk);
        if (!parts || !(*parts)[1]) continue;
        EcuMessage part = *m;
        part.data = {0x41, 0x20};
        part.data.insert(part.data.end(), (*parts)[1]->begin(), (*parts)[1]->end());
        next.messages.push_back(std::move(part));
    }
    const auto announced = std::count_if(found.begin(), found.end(), [](const auto* m) { return marks(*m, 0x20); });
    if (static_cast<std::ptrdiff_t>(next.messages.size()) == announced) _fresh.emplace("0120", std::move(next));
}

std::optional<Bytes> ElmLink::checked_id(const std::string& id, std::size_t size) {
    auto b = parse_hex(id);
    if (b && b->size() == size) return b;
    if (_refused_ids.insert(id).second)
        say(MessageLevel::warning, "Not sending request " + quoted_literal(id) + ": it must be " +
                                       std::to_string(2 * size) + " hexadecimal digits.");
    return std::nullopt;
}

std::optional<Bytes> ElmLink::read_m01(const std::string& pid, int nbytes, double timeout) {
    _fresh.clear();
    auto id = checked_id(pid, 1);
    if (!id || nbytes < 0) return std::nullopt;
    return read_value(_policy, 0x41, *id, nbytes, timeout).bytes;
}

std::vector<Reading> ElmLink::read_m01_many(const std::vector<M01Request>& requests, double timeout) {
    _fresh.clear();
    std::vector<Reading> out(requests.size());
    // Each PID once, with the length its first request gives it.
    std::vector<std::pair<std::uint8_t, int>> pids;
    std::vector<int> slot(requests.size(), -1);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto id = checked_id(requests[i].pid, 1);
        if (!id || requests[i].nbytes < 0) continue;
        auto it = std::find_if(pids.begin(), pids.end(), [&](const auto& p) { return p.first == (*id)[0]; });
        slot[i] = static_cast<int>(it - pids.begin());
        if (it == pids.end()) pids.emplace_back((*id)[0], requests[i].nbytes);
    }
    std::vector<Reading> got(pids.size());
    for (std::size_t at = 0; at < pids.size(); at += PER_REQUEST) {
        const std::size_t end = std::min(at + PER_REQUEST, pids.size());
        std::vector<std::pair<std::uint8_t, int>> chunk(pids.begin() + static_cast<std::ptrdiff_t>(at),
                                                        pids.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<Reading> part(chunk.size());
        if (_policy.batching() && is_can() && chunk.size() > 1)
            read_batch(_policy, chunk, part, timeout);
        else
            for (std::size_t j = 0; j < chunk.size(); ++j)
                part[j] = read_value(_policy, 0x41, {chunk[j].first}, chunk[j].second, timeout);
        std::move(part.begin(), part.end(), got.begin() + static_cast<std::ptrdiff_t>(at));
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (slot[i] < 0) continue;
        const Reading& r = got[static_cast<std::size_t>(slot[i])];
        const auto n = static_cast<std::size_t>(requests[i].nbytes);
        if (r.bytes && r.bytes->size() >= n)
            out[i] = {Bytes(r.bytes->begin(), r.bytes->begin() + static_cast<std::ptrdiff_t>(n)), r.arrival};
    }
    return out;
}

std::optional<Bytes> ElmLink::read_m22(const std::string& pid, double timeout) {
    _fresh.clear();
    auto id = checked_id(pid, 2);
    if (!id) return std::nullopt;
    return read_value(_policy, 0x62, *id, -1, timeout).bytes;
}

std::optional<double> ElmLink::read_atrv(double timeout) { return parse_volts(cmd("ATRV", 0.0, timeout)); }

std::vector<TroubleCode> ElmLink::read_dtcs(const std::string& mode, int svc, double timeout) {
    // Without a count: how many frames the answers take changes with the
    // codes stored, and a cut answer would fail the read.
    RequestOptions o;
    o.timeout = timeout;
    o.allow_count = false;
    DtcAnswer a = parse_dtc_answer(_policy.request(mode, o).reply, svc);
    switch (a.kind) {
        case DtcAnswer::Kind::codes:
            return a.codes;
        case DtcAnswer::Kind::no_data:
            // NO DATA from a vehicle that answered the connect: nothing to report.
            if (_vehicle_answered) return {};
            throw ReadError("no answer from the vehicle to request " + mode + " (the adapter said NO DATA)");
        case DtcAnswer::Kind::not_supported:
            throw NotSupported("the vehicle does not support request " + mode + " (" + a.detail + ")");
        case DtcAnswer::Kind::refused:
            throw ReadError("the vehicle refused request " + mode + " (" + a.detail + ")");
        case DtcAnswer::Kind::unreadable:
            // The adapter's own verdict that no ECU answered is the advice
            // a user needs, not a quoted answer.
            if (contains(upper(a.detail), "UNABLE TO CONNECT"))
                throw ReadError("The vehicle did not answer (UNABLE TO CONNECT) \u2014 is the ignition on?");
            throw ReadError("unreadable answer to request " + mode + ": " + quoted_literal(a.detail));
        case DtcAnswer::Kind::silent:
            break;
    }
    throw ReadError("no answer to request " + mode + " within " + seconds_text(timeout) + " s");
}

bool ElmLink::clear_dtcs() {
    _fresh.clear();
    RequestOptions o;
    o.timeout = 6.0;
    o.allow_count = false;
    o.may_lengthen = false;
    Response r = _policy.request("04", o).reply;
    for (const auto& m : r.messages)
        if (m.complete && !m.data.empty() && m.data[0] == 0x44) return true;
    return contains(upper(r.text), "OK");
}

Response ElmLink::query(const std::string& request, double timeout, int single_frames) {
    // Only hex digits: a request must not be able to smuggle in a carriage
    // return and a command of its own.
    if (!parse_hex(request)) return {};
    const std::string hex = upper(request);
    if (auto it = _fresh.find(hex); it != _fresh.end()) {
        Response r = std::move(it->second);
        _fresh.erase(it);
        return r;
    }
    RequestOptions o;
    o.timeout = timeout;
    o.learned_count = false;
    o.single_frames = single_frames;
    Response r = _policy.request(hex, o).reply;
    // The supported-PID bitmaps tell which signals may be waited for longer.
    if (hex.size() == 4 && hex.starts_with("01")) {
        const int base = hex_value(hex[2]) * 16 + hex_value(hex[3]);
        if (is_bitmap_pid(base))
            if (auto bitmap = decode_pid_bitmap(r, 0x01, base))
                for (int pid : bitmap->pids) _policy.mark_supported(pid);
    }
    return r;
}

std::string ElmLink::request_summary() const { return _vehicle_answered ? _policy.summary() : std::string(); }

std::optional<double> ElmLink::adapter_wait() const {
    if (!_vehicle_answered) return std::nullopt;
    return _policy.wait_ms() / 1000.0;
}

std::string ElmLink::adapter_version() {
    std::string out;
    for (const auto& l : cmd("ATI", 0.0, _timeouts.at)) out += (out.empty() ? "" : " ") + l;
    return out;
}

void ElmLink::close() noexcept { _channel.transport().close(); }

void ElmLink::hang_up() noexcept {
    // The adapter's default timing back, with short waits: an adapter that
    // stopped reading or answering is closed all the same.
    try {
        if (_channel.transport().is_open()) {
            _channel.set_write_wait(HANG_UP_WAIT_S);
            _channel.forget_owed();
            fast_timing(false);
        }
    } catch (...) {
        // A vanished or wedged port cannot take the commands; closing still works.
    }
    close();
}

}  // namespace obdcore
