// What a port text names: a serial device ("/dev/ttyUSB0", "COM3",
// "/dev/rfcomm0") or a network adapter ("192.168.0.10:35000",
// "tcp://192.168.0.10:35000", "[fe80::1]:35000", "obd.local:35000").
// Pure text work, no look-ups: whether a name resolves is the transport's
// business.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace obdcore {

struct NetworkAddress {
    std::string host;  // without the brackets of an IPv6 address
    int port = 0;
    // "host:port", bracketed for IPv6: how messages name the adapter.
    std::string text() const;
};

// The network address a port text names; absent for anything else, which
// is then a serial device. A text counts as an address when it starts with
// "tcp://", or is HOST:PORT with a decimal port of 1 to 65535 and a host
// that is a bracketed IPv6 address or a name or IPv4 address (letters,
// digits, '.', '-', '_'; no '/' or '\\', so no device path).
std::optional<NetworkAddress> parse_network_address(std::string_view text);

// True when `text` names a network adapter rather than a serial port.
inline bool is_network_port(std::string_view text) { return parse_network_address(text).has_value(); }

// The address of the usual Wi-Fi ELM327 adapter's own network.
inline constexpr const char* DEFAULT_WIFI_ADDRESS = "192.168.0.10:35000";

}  // namespace obdcore
