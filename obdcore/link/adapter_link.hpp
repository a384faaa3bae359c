// The operation set of a link to the vehicle, met by the ELM327 link and by
// the simulated truck. The scheduler and the session hold links only
// through this interface, so the core never depends on the transport.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/messages.hpp"
#include "link/basics.hpp"
#include "link/response.hpp"

namespace obdcore {

// One signal of a batched mode 01 read.
struct M01Request {
    std::string pid;
    int nbytes;
};

// One signal's result of a batched read: its data bytes, absent when there
// was no usable answer, and the arrival of the message that carried them.
struct Reading {
    std::optional<Bytes> bytes;
    double arrival = 0.0;  // seconds on the link's clock; 0 without an answer or when unknown
};

// A trouble code and the module that reported it ("engine",
// "transmission", an address such as "7EA"; empty when the link cannot
// tell).
struct TroubleCode {
    std::string code;
    std::string module;
    bool operator==(const TroubleCode&) const = default;
};

class AdapterLink {
public:
    virtual ~AdapterLink() = default;

    // Prepares the adapter (the rate, a reset, the set-up).
    virtual void init() = 0;
    // True when the vehicle answered; the link then readies itself for
    // polling.
    virtual bool connect() = 0;
    // Exactly nbytes data bytes, or absent when there is no usable answer.
    virtual std::optional<Bytes> read_m01(const std::string& pid, int nbytes, double timeout = 0.6) = 0;
    // One result per request, in order, each as read_m01 gives it. Links
    // that can ask for several signals at once override this; the default
    // reads them one by one.
    virtual std::vector<Reading> read_m01_many(const std::vector<M01Request>& requests, double timeout = 0.6);
    // A non-empty list of data bytes, or absent.
    virtual std::optional<Bytes> read_m22(const std::string& pid, double timeout = 0.5) = 0;
    // Volts, or absent.
    virtual std::optional<double> read_atrv(double timeout = 0.8) = 0;
    // The codes the vehicle reports for one service (request `mode`,
    // positive answer `svc`), in order, each once per module. Empty only
    // when the vehicle said it has none; no answer, or one that cannot be
    // read, throws ReadError.
    virtual std::vector<TroubleCode> read_dtcs(const std::string& mode, int svc, double timeout = 5.0) = 0;
    virtual bool clear_dtcs() = 0;
    // One OBD request made of hex digits ("0100", "0902", "020C00"): the
    // answer of every ECU, for the decoders of link/obd_info.hpp. A link
    // that cannot make the request answers nothing, which every reader
    // takes as "not reported". `single_frames`, when above zero, is the
    // most answers the caller expects, each of one frame (the ECUs that
    // announced a bitmap): the link may stop waiting once they are in.
    virtual Response query(const std::string& request, double timeout = 2.0, int single_frames = 0) {
        (void)request;
        (void)timeout;
        (void)single_frames;
        return {};
    }
    // Releases the transport at once. Never throws.
    virtual void close() noexcept = 0;
    // Leaves the adapter as it was found (its default timing), with short
    // waits that give up on an adapter that does not answer, then closes.
    // Never throws.
    virtual void hang_up() noexcept { close(); }

    // The protocol the adapter reported, "?" while undetermined.
    virtual std::string protocol() const = 0;
    // How requests go out now, for the status line ("batched requests,
    // answer count in frames"); empty when there is nothing to say. May
    // change while polling runs.
    virtual std::string request_summary() const { return {}; }
    // How long the adapter now waits for the vehicle's answer, in seconds,
    // for links that tune that wait; absent otherwise.
    virtual std::optional<double> adapter_wait() const { return std::nullopt; }
    // The adapter's identification ("ELM327 v1.5"); empty when unknown.
    virtual std::string adapter_version() { return {}; }
    // The serial rate in use, for links that have one.
    virtual std::optional<int> baud() const { return std::nullopt; }
    // What the adapter said when the vehicle did not answer the connect
    // ("UNABLE TO CONNECT", "NO DATA"), escaped; empty when it said nothing
    // or the vehicle answered.
    virtual std::string vehicle_reply() const { return {}; }

    // Where the link reports changes of how it sends requests, and its
    // trace; set before use.
    virtual void set_messages(std::shared_ptr<MessageSink>) {}
    // Every wait checks `flag` (absent: none) and throws Cancelled soon
    // after it is set. Set before the link is shared.
    virtual void set_cancel(CancelFlag) {}
    // A second flag for one operation, set and cleared by whoever holds the
    // link for it (a trouble-code read that a person may give up on).
    virtual void set_task_cancel(CancelFlag) {}
    // Receives each step of init() and connect().
    virtual void set_progress(StepReport) {}
    // The wall clock that stamps arrivals, for links that stamp them: the
    // sample clock of whoever polls, so that answers and samples agree.
    virtual void set_clock(Clock) {}
};

inline std::vector<Reading> AdapterLink::read_m01_many(const std::vector<M01Request>& requests, double timeout) {
    std::vector<Reading> out;
    out.reserve(requests.size());
    for (const auto& r : requests) out.push_back({read_m01(r.pid, r.nbytes, timeout), 0.0});
    return out;
}

}  // namespace obdcore
