// The ELM327 link: the adapter's command exchange over a transport, the
// request layer above it, and the reads of live data, trouble codes and
// vehicle information on top. Outside the public surface so the rest of
// the core never depends on the transport.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/clock.hpp"
#include "link/adapter_link.hpp"
#include "link/elm_channel.hpp"
#include "link/request_policy.hpp"
#include "link/serial.hpp"

namespace obdcore {

// Every answer is taken apart per ECU, with headers on for every vehicle
// read, and must echo its request. Once the vehicle has answered the
// connect, one request for two PIDs tells whether the adapter takes
// several mode 01 PIDs at once (on CAN) and how its expected-answer count
// counts; the count then spares the adapter's closing wait. A slow vehicle
// lengthens the adapter's wait step by step. A speed-up is given up for
// the session, with a message, only after repeated refusals or misses.
class ElmLink : public AdapterLink {
public:
    // The rates tried, in this order, when the rate is AUTO_BAUD: the usual
    // defaults of ELM327 clones first.
    static constexpr std::array<int, 6> AUTO_RATES{38400, 9600, 115200, 230400, 57600, 19200};

    // The longest waits of preparing the adapter, in seconds. Only the reset
    // and the first vehicle request are long; an adapter answers every other
    // AT command within milliseconds, so a silent port fails fast.
    struct Timeouts {
        double settle = 0.3;   // most spent waiting for the line to go quiet after opening
        double probe = 0.3;    // the answer to ATI at each rate tried
        double reset = 3.0;    // ATZ: the adapter restarts and prints its banner
        double at = 1.0;       // every other AT command
        double search = 12.0;  // the first 0100, while the adapter searches the vehicle's protocol
    };

    // Opens the serial port (an absent port fails with the serial layer's
    // error) at `baud`, or at the first of AUTO_RATES when init() is to
    // find the rate. A network address ("192.168.0.10:35000") is connected
    // by init() instead, where a cancel reaches it; it has no rate.
    explicit ElmLink(const std::optional<std::string>& port, int baud = AUTO_BAUD);
    // Over an open transport; `baud` as above for one with a line rate.
    ElmLink(std::unique_ptr<Transport> transport, int baud);
    ~ElmLink() override;
    ElmLink(const ElmLink&) = delete;
    ElmLink& operator=(const ElmLink&) = delete;

    // One command exchange: the reply lines without echo, blanks or prompt.
    // Ends as soon as the prompt arrives, else after `timeout` seconds.
    // Transport failures throw TransportError; a command that is not safe
    // to send throws UnsafeRequest and sends nothing.
    std::vector<std::string> cmd(const std::string& s, double settle = 0.0, double timeout = 4.0);

    // Waits for the line to go quiet after opening, dropping what arrives.
    void settle();
    // Settles, finds the rate when asked to, resets the adapter and sets it
    // up, headers on. A port where nothing answers, or an adapter that
    // stops answering, throws TransportError naming the port and what was
    // tried.
    void init() override;
    // Searches the vehicle's protocol; once it answered, sets the short
    // wait of polling and probes how requests may go out.
    bool connect() override;
    // On: the adapter's short wait and its faster adaptive timing, as
    // polling wants them; off: its defaults.
    void fast_timing(bool on);
    bool is_can() const;
    std::optional<Bytes> read_m01(const std::string& pid, int nbytes, double timeout = 0.6) override;
    // On CAN, while batching is on: up to six PIDs per request, each
    // signal's bytes found by its echo and its length.
    std::vector<Reading> read_m01_many(const std::vector<M01Request>& requests, double timeout = 0.6) override;
    std::optional<Bytes> read_m22(const std::string& pid, double timeout = 0.5) override;
    std::optional<double> read_atrv(double timeout = 0.8) override;
    std::vector<TroubleCode> read_dtcs(const std::string& mode, int svc, double timeout = 5.0) override;
    bool clear_dtcs() override;
    // Anything but an even number of hex digits is not sent. The answers
    // the connect read already serve the first request for them.
    Response query(const std::string& request, double timeout = 2.0, int single_frames = 0) override;
    void close() noexcept override;
    void hang_up() noexcept override;
    std::string protocol() const override { return _protocol; }
    std::string request_summary() const override;
    std::optional<double> adapter_wait() const override;
    // The answer to ATI.
    std::string adapter_version() override;
    std::optional<int> baud() const override;
    std::string vehicle_reply() const override { return _vehicle_reply; }
    void set_messages(std::shared_ptr<MessageSink> sink) override;
    void set_cancel(CancelFlag flag) override { _channel.set_cancel(std::move(flag)); }
    void set_task_cancel(CancelFlag flag) override { _channel.set_task_cancel(std::move(flag)); }
    void set_progress(StepReport report) override { _progress = std::move(report); }

    void set_timeouts(const Timeouts& t) { _timeouts = t; }
    const Timeouts& timeouts() const { return _timeouts; }
    // Every exchange goes to the message sink as a trace line while on.
    void set_verbose(bool on);
    // The wall clock of arrival times.
    void set_clock(Clock clock) override { _channel.set_clock(std::move(clock)); }
    // How requests go out, for tests.
    const RequestPolicy& policy() const { return _policy; }

private:
    void report(const std::string& step) const;
    void say(MessageLevel level, const std::string& text) const { _messages->message(level, text); }
    void find_rate();
    bool probe();
    // Throws that the port holds some other device, which said `said`.
    [[noreturn]] void not_an_adapter(const std::string& said) const;
    // An AT command that must be answered within `timeout`.
    AdapterAnswer require(const std::string& command, double timeout, const char* stage);
    void read_protocol();
    // From the answer to the protocol search: whether the adapter takes the
    // expected-answer count and how it counts, and on CAN whether it takes
    // several PIDs per request.
    void probe_request_modes(const Response& search);
    // 0100 and `second` in one request with `ecus` as the count; learns
    // how the adapter counts from the answer.
    Sent probe_pair(std::uint8_t second, int ecus);
    // The 0120 bitmaps the pair brought, for the first request of them.
    void keep_next_bitmap(const Response& batch, const std::vector<const EcuMessage*>& found);
    // Whether a request id may be sent and echo-checked; warns once if not.
    std::optional<Bytes> checked_id(const std::string& id, std::size_t size);

    ElmChannel _channel;
    RequestPolicy _policy{_channel};
    std::string _protocol = "?";
    std::shared_ptr<MessageSink> _messages = drop_messages();
    bool _verbose = false;
    bool _vehicle_answered = false;
    std::string _vehicle_reply;  // the adapter's last word when the vehicle did not answer
    bool _headers_asked = false;  // the adapter took ATH1
    // Answers the connect read, for the first request of each.
    std::unordered_map<std::string, Response> _fresh;
    std::set<std::string> _refused_ids;  // warned about once
    int _baud;                           // the rate in use; AUTO_BAUD until init() found one
    bool _auto;                          // init() looks for the rate
    std::vector<int> _tried;
    std::string _stranger;  // plain text without a prompt while looking for the rate
    Timeouts _timeouts;
    StepReport _progress;
};

}  // namespace obdcore
