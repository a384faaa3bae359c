#include "link/port_address.hpp"

#include <algorithm>
#include <charconv>

namespace obdcore {

namespace {

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

bool ipv6_char(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.' ||
           c == '%';
}

std::optional<int> port_number(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    int port = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || ptr != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace

std::string NetworkAddress::text() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<NetworkAddress> parse_network_address(std::string_view text) {
    constexpr std::string_view scheme = "tcp://";
    if (text.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), text.begin(), [](char a, char b) { return a == (b | 0x20); }))
        text.remove_prefix(scheme.size());
    NetworkAddress out;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
        const auto host = text.substr(1, close - 1);
        if (host.empty() || host.find(':') == std::string_view::npos || !std::all_of(host.begin(), host.end(), ipv6_char))
            return std::nullopt;
        out.host = std::string(host);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        const auto host = text.substr(0, colon);
        if (!std::all_of(host.begin(), host.end(), host_char)) return std::nullopt;
        out.host = std::string(host);
        port = text.substr(colon + 1);
    }
    auto number = port_number(port);
    if (!number) return std::nullopt;
    out.port = *number;
    return out;
}

}  // namespace obdcore
