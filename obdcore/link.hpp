// The ELM327 link over a serial port, port discovery and trouble-code
// parsing. Outside the public surface so the rest of the core never depends
// on the serial layer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "adapter_link.hpp"

namespace obdcore {

struct PortInfo {
    std::string device;
    std::string description;
    std::optional<std::string> manufacturer;
};

class ElmLink : public AdapterLink {
public:
    // Opens the port (an absent port fails with the serial layer's error).
    explicit ElmLink(const std::optional<std::string>& port, int baud = 38400, bool verbose = false);
    // AdapterLink operations, cmd, _bytes, _line_bytes (declared by the implementation)
};

// Serial ports, likeliest adapters first.
std::vector<PortInfo> find_ports();

}  // namespace obdcore
