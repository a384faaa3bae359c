// The operation set of a link to the vehicle, met by the ELM327 serial link
// and by the simulated truck. The scheduler and the controller hold links
// only through this interface, so the core never depends on the serial layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/messages.hpp"

namespace obdcore {

using Bytes = std::vector<std::uint8_t>;

// One signal of a batched mode 01 read.
struct M01Request {
    std::string pid;
    int nbytes;
};

// A trouble code and the module that reported it ("engine",
// "transmission", an address such as "7EA"; empty when the link cannot
// tell).
struct TroubleCode {
    std::string code;
    std::string module;
    bool operator==(const TroubleCode&) const = default;
};

// How the link sends requests; shown in the status line.
struct RequestMode {
    bool batched = false;       // several mode 01 signals per request
    bool answer_count = false;  // the expected-answer count spares the adapter's closing wait
    bool operator==(const RequestMode&) const = default;
};

// A read that got no usable answer where one was due: silence, text that
// cannot be read, or a refusal by the vehicle. The message says which.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A baud rate of 0 asks the link to find the adapter's rate itself.
inline constexpr int AUTO_BAUD = 0;

// Set from any thread (a signal handler too) to make a link's waits end
// early; the link then throws Cancelled from the call in progress.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// What a link throws once its cancel flag is set.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("cancelled") {}
};

// Told what a link is doing while it prepares the adapter ("resetting the
// adapter"), so a person waiting sees more than a frozen cursor.
using StepReport = std::function<void(const std::string& step)>;

class AdapterLink {
public:
    virtual ~AdapterLink() = default;

    virtual void init() = 0;
    virtual void fast_timing(bool on = true) = 0;
    // True when the vehicle answered.
    virtual bool connect() = 0;
    virtual bool is_can() = 0;
    // Exactly nbytes data bytes, or absent when there is no usable answer.
    virtual std::optional<Bytes> read_m01(const std::string& pid, int nbytes, double timeout = 0.6) = 0;
    // One result per request, in order, each as read_m01 gives it. Links
    // that can ask for several signals at once override this; the default
    // reads them one by one.
    virtual std::vector<std::optional<Bytes>> read_m01_many(const std::vector<M01Request>& requests,
                                                            double timeout = 0.6) {
        std::vector<std::optional<Bytes>> out;
        out.reserve(requests.size());
        for (const auto& r : requests) out.push_back(read_m01(r.pid, r.nbytes, timeout));
        return out;
    }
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
    // Never throws.
    virtual void close() noexcept = 0;
    // The protocol the adapter reported, "?" while undetermined.
    virtual std::string protocol() const = 0;
    // How requests go out now; may change while polling runs.
    virtual RequestMode request_mode() const { return {}; }
    // Where the link reports changes of mode and its trace; set before use.
    virtual void set_messages(std::shared_ptr<MessageSink>) {}

    // The serial rate in use, for links that have one.
    virtual std::optional<int> baud() const { return std::nullopt; }
    // Every exchange and pause checks `flag` (absent: none) and throws
    // Cancelled soon after it is set. Set before the link is shared.
    virtual void set_cancel(CancelFlag) {}
    // A second flag for one operation, set and cleared by whoever holds the
    // link for it (a trouble-code read that a person may give up on).
    virtual void set_task_cancel(CancelFlag) {}
    // Receives each step of init() and connect().
    virtual void set_progress(StepReport) {}

    // One OBD request made of hex digits ("0100", "0902", "020C00"): the
    // adapter's reply lines as it printed them, for the decoders of
    // link/obd_info.hpp. A link that cannot make such requests answers
    // nothing, which every reader takes as "not reported".
    virtual std::vector<std::string> query(const std::string& request, double timeout = 2.0) {
        (void)request;
        (void)timeout;
        return {};
    }
    // Whether reply lines start with their sender's header.
    virtual bool headers_on() const { return false; }
    // The adapter's identification ("ELM327 v1.5"); empty when unknown.
    virtual std::string adapter_version() { return {}; }
};

}  // namespace obdcore
