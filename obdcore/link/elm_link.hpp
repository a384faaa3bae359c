// The ELM327 link over a serial port, port discovery and trouble-code
// parsing. Outside the public surface so the rest of the core never depends
// on the serial layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/adapter_link.hpp"
#include "link/dtc_parse.hpp"
#include "link/serial.hpp"

namespace obdcore {

class ElmLink : public AdapterLink {
public:
    // The byte that ends every adapter answer.
    static constexpr std::uint8_t PROMPT = '>';
    // An answer longer than this is cut; the exchange still runs until the
    // prompt or its time-out. The longest real answer (a 4095-byte
    // multi-frame message with blanks and frame indices) is about 13 kB.
    static constexpr std::size_t MAX_ANSWER_BYTES = 64 * 1024;

    // Opens the port (an absent port fails with the serial layer's error).
    explicit ElmLink(const std::optional<std::string>& port, int baud = 38400, bool verbose = false);
    ~ElmLink() override;
    ElmLink(const ElmLink&) = delete;
    ElmLink& operator=(const ElmLink&) = delete;

    // One command exchange: the reply lines without echo, blanks or prompt.
    // Ends as soon as the prompt arrives, else after `timeout` seconds (plus
    // at most one read time-out). Transport failures throw SerialError.
    std::vector<std::string> cmd(const std::string& s, double settle = 0.0, double timeout = 4.0);

    void init() override;
    void fast_timing(bool on = true) override;
    bool connect() override;
    bool is_can() override;
    std::optional<Bytes> read_m01(const std::string& pid, int nbytes, double timeout = 0.6) override;
    std::optional<Bytes> read_m22(const std::string& pid, double timeout = 0.5) override;
    std::optional<double> read_atrv(double timeout = 0.8) override;
    std::vector<std::string> read_dtcs(const std::string& mode, int svc, double timeout = 5.0) override;
    bool clear_dtcs() override;
    void close() noexcept override;
    std::string protocol() const override { return _protocol; }
    // Anything but an even number of hex digits is not sent.
    std::vector<std::string> query(const std::string& request, double timeout = 2.0) override;
    // The answer to ATI.
    std::string adapter_version() override;

    // When true, every exchange writes a trace line on standard output.
    bool verbose = false;

private:
    void _read_protocol();

    SerialPort _port;
    std::string _protocol = "?";
};

// Serial ports, likeliest adapters first.
std::vector<PortInfo> find_ports();

}  // namespace obdcore
