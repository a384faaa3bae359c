#include "link/tcp_transport.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace obdcore {

namespace {

// The next slice of a wait: at most WAIT_SLICE_S, never past `until`.
int slice_ms(Deadline until) {
    const double left = std::min(seconds_left(until), WAIT_SLICE_S);
    return left <= 0 ? 0 : std::max(1, static_cast<int>(left * 1000.0 + 0.5));
}

bool closed_by_peer(int err) { return err == ECONNRESET || err == EPIPE || err == ECONNABORTED; }

const char* connect_reason(int err) {
    switch (err) {
        case ECONNREFUSED: return "connection refused";
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENETUNREACH: return "no answer";
        default: return nullptr;
    }
}

struct AddrInfoDeleter {
    void operator()(addrinfo* a) const noexcept {
        if (a) ::freeaddrinfo(a);
    }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// A name look-up on a thread of its own: the system's resolver has no
// deadline, so a look-up that outlives the connect's is left to finish
// alone, holding only this.
struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    AddrList result;
};

addrinfo hints_for(int flags) {
    addrinfo h{};
    h.ai_family = AF_UNSPEC;
    h.ai_socktype = SOCK_STREAM;
    h.ai_flags = flags;
    return h;
}

}  // namespace

TcpTransport::TcpTransport(NetworkAddress address) : _address(std::move(address)), _name(_address.text()) {}

TcpTransport::~TcpTransport() { close(); }

void TcpTransport::fail(int err) const {
    if (closed_by_peer(err)) throw TransportError("the adapter closed the connection");
    throw TransportError("the connection to the adapter at " + _name + " failed: " + std::strerror(err));
}

void TcpTransport::require_open(const char* what) const {
    if (_fd < 0) throw TransportError(std::string("could not ") + what + " " + _name + ": not connected");
}

void TcpTransport::connect(Deadline until, const Interrupt& interrupt) {
    close();
    const std::string port = std::to_string(_address.port);
    const std::string no_adapter = "No adapter at " + _name + ": ";

    // A numeric address needs no look-up; a name is looked up on the side.
    AddrList list;
    addrinfo numeric = hints_for(AI_NUMERICHOST | AI_NUMERICSERV);
    addrinfo* found = nullptr;
    if (::getaddrinfo(_address.host.c_str(), port.c_str(), &numeric, &found) == 0) {
        list.reset(found);
    } else {
        auto lookup = std::make_shared<Lookup>();
        std::thread([lookup, host = _address.host, port] {
            addrinfo hints = hints_for(AI_NUMERICSERV | AI_ADDRCONFIG);
            addrinfo* res = nullptr;
            const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
            std::lock_guard lk(lookup->m);
            lookup->rc = rc;
            lookup->result.reset(res);
            lookup->done = true;
            lookup->cv.notify_all();
        }).detach();
        std::unique_lock lk(lookup->m);
        while (!lookup->done) {
            interrupt.check();
            const int ms = slice_ms(until);
            if (ms == 0) throw TransportError(no_adapter + "no answer (the name " + _address.host + " was not found in time)");
            lookup->cv.wait_for(lk, std::chrono::milliseconds(ms));
        }
        if (lookup->rc != 0)
            throw TransportError(no_adapter + "unknown host name (" + ::gai_strerror(lookup->rc) + ")");
        list = std::move(lookup->result);
    }

    int err = ETIMEDOUT;
    for (addrinfo* a = list.get(); a; a = a->ai_next) {
        interrupt.check();
        if (seconds_left(until) <= 0) break;
        const int fd = try_address(a->ai_addr, a->ai_addrlen, a->ai_family, until, interrupt, err);
        if (fd >= 0) {
            _fd = fd;
            return;
        }
    }
    const char* reason = connect_reason(err);
    throw TransportError(no_adapter + (reason ? reason : std::strerror(err)));
}

int TcpTransport::try_address(const void* addr, unsigned len, int family, Deadline until, const Interrupt& interrupt,
                              int& err) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    auto give_up = [&](int e) {
        err = e;
        ::close(fd);
        return -1;
    };
    if (::connect(fd, static_cast<const sockaddr*>(addr), static_cast<socklen_t>(len)) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return give_up(errno);
        for (;;) {
            if (interrupt.requested()) {
                ::close(fd);
                throw Cancelled();
            }
            const int ms = slice_ms(until);
            if (ms == 0) return give_up(ETIMEDOUT);
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, ms);
            if (r < 0 && errno != EINTR) return give_up(errno);
            if (r > 0) break;
        }
        int so_error = 0;
        socklen_t n = sizeof so_error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &n) != 0) return give_up(errno);
        if (so_error != 0) return give_up(so_error);
    }
    // Commands are a few bytes each and every one waits for its answer:
    // sent at once, not held back to be merged with the next.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

short TcpTransport::wait_for(short events, int ms) {
    pollfd p{_fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0) fail(errno);
    if (r == 0) return 0;
    if (p.revents & POLLNVAL) fail(EBADF);
    if (p.revents & POLLERR) {
        int so_error = 0;
        socklen_t n = sizeof so_error;
        ::getsockopt(_fd, SOL_SOCKET, SO_ERROR, &so_error, &n);
        fail(so_error ? so_error : EIO);
    }
    // A hang-up with bytes still to read lets them be read first; the end
    // of the stream is then seen by the read.
    if (p.revents & (events | POLLHUP)) return p.revents;
    return 0;
}

Bytes TcpTransport::read(std::size_t max, Deadline until, const Interrupt& interrupt) {
    require_open("read from");
    for (;;) {
        interrupt.check();
        const int ms = slice_ms(until);
        if (wait_for(POLLIN, ms)) break;
        if (ms == 0) return {};
    }
    Bytes buf(std::max<std::size_t>(max, 1));
    ssize_t n;
    do {
        n = ::recv(_fd, buf.data(), max, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
        fail(errno);
    }
    if (n == 0 && max > 0) throw TransportError("the adapter closed the connection");
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

void TcpTransport::write(std::string_view data, Deadline until, const Interrupt& interrupt) {
    require_open("write to");
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL: a closed connection is an error here, not a signal
        // that ends the program.
        ssize_t n = ::send(_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) fail(errno);
        // The socket's buffer is full: the adapter is not reading. Wait for
        // room in slices, up to the deadline.
        for (;;) {
            interrupt.check();
            const int ms = slice_ms(until);
            if (ms == 0)
                throw TransportError("could not write to " + _name +
                                     ": the adapter stopped taking data (its input stayed full)");
            if (wait_for(POLLOUT, ms)) break;
        }
    }
}

void TcpTransport::discard_input() {
    require_open("discard input on");
    // Bounded: a far end that never stops sending cannot hold this here.
    char buf[512];
    for (int round = 0; round < 256; ++round) {
        const ssize_t n = ::recv(_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n == 0) throw TransportError("the adapter closed the connection");
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        fail(errno);
    }
}

void TcpTransport::close() noexcept {
    if (_fd < 0) return;
    ::close(_fd);
    _fd = -1;
}

}  // namespace obdcore
