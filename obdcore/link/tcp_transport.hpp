// A network transport for Wi-Fi adapters, which take the same ELM327
// commands over a TCP socket. The socket is non-blocking throughout: the
// connect, every read and every write wait through poll() in short slices
// that check the cancel flags, up to their deadlines, like the serial port.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "link/port_address.hpp"
#include "link/transport.hpp"

namespace obdcore {

class TcpTransport final : public Transport {
public:
    // The longest a connect waits for the adapter to take the connection,
    // name look-up included: an adapter on the laptop's own network answers
    // within milliseconds, so this is only the wait before "no answer".
    static constexpr double CONNECT_WAIT_S = 2.5;

    // Not connected yet: connect() does that, with the link's cancel flags.
    explicit TcpTransport(NetworkAddress address);
    ~TcpTransport() override;
    TcpTransport(const TcpTransport&) = delete;
    TcpTransport& operator=(const TcpTransport&) = delete;

    // Resolves the address (a name on a thread of its own, given up on at
    // the deadline) and connects to the first of its addresses that takes
    // the connection by `until`. Failures throw TransportError
    // "No adapter at HOST:PORT: connection refused" (or "no answer", or the
    // system's reason); a set cancel flag throws Cancelled.
    void connect(Deadline until, const Interrupt& interrupt);

    const std::string& name() const override { return _name; }
    bool is_open() const override { return _fd >= 0; }
    // An adapter that closed the connection (or reset it) throws
    // TransportError "the adapter closed the connection".
    Bytes read(std::size_t max, Deadline until, const Interrupt& interrupt) override;
    void write(std::string_view data, Deadline until, const Interrupt& interrupt) override;
    void discard_input() override;
    void close() noexcept override;

private:
    // One poll() for `events` of at most `ms` milliseconds; the events that came.
    short wait_for(short events, int ms);
    [[noreturn]] void fail(int err) const;
    void require_open(const char* what) const;
    // One attempt at one resolved address; the socket, or -1 with `err` set.
    int try_address(const void* addr, unsigned len, int family, Deadline until, const Interrupt& interrupt,
                    int& err);

    NetworkAddress _address;
    std::string _name;
    int _fd = -1;
};

}  // namespace obdcore
