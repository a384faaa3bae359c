// The operation set of a link to the vehicle, met by the ELM327 serial link
// and by the simulated truck. The scheduler and the controller hold links
// only through this interface, so the core never depends on the serial layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace obdcore {

using Bytes = std::vector<std::uint8_t>;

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
    // A non-empty list of data bytes, or absent.
    virtual std::optional<Bytes> read_m22(const std::string& pid, double timeout = 0.5) = 0;
    // Volts, or absent.
    virtual std::optional<double> read_atrv(double timeout = 0.8) = 0;
    virtual std::vector<std::string> read_dtcs(const std::string& mode, int svc, double timeout = 5.0) = 0;
    virtual bool clear_dtcs() = 0;
    // Never throws.
    virtual void close() noexcept = 0;
    // The protocol the adapter reported, "?" while undetermined.
    virtual std::string protocol() const = 0;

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
