// A fake ELM327 adapter on a real pseudo-terminal: the link under test opens
// path() through the serial layer, a responder thread on the master side
// answers each carriage-return-terminated command from a script. It can
// pace its output like a serial line at a given rate, and stall: stop
// reading, with the port's buffer towards it full, as a wedged USB clone
// or a stalled Bluetooth link does. Built with OverTcp it serves a local
// TCP socket instead, as a Wi-Fi adapter does: path() is then its address
// ("127.0.0.1:PORT"), and vanish() closes the connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace obdcore::testing {

// What the adapter does with one command: write each chunk after its delay,
// then optionally vanish (close the master, as an unplugged adapter would).
struct Reply {
    struct Chunk {
        double delay = 0;
        std::string bytes;
    };
    std::vector<Chunk> chunks;
    bool vanish = false;

    // The adapter's usual answer: each line ends in a carriage return, then
    // an empty line and the prompt (or no prompt).
    static Reply lines(const std::vector<std::string>& ls, bool prompt = true) {
        std::string s;
        for (const auto& l : ls) s += l + "\r";
        if (prompt) s += "\r>";
        return raw(s);
    }
    static Reply raw(std::string bytes, double delay = 0) { return Reply{{{delay, std::move(bytes)}}, false}; }
    static Reply none() { return Reply{}; }
    Reply& then(std::string bytes, double delay = 0) {
        chunks.push_back({delay, std::move(bytes)});
        return *this;
    }
    Reply& and_vanish() {
        vanish = true;
        return *this;
    }
};

// Asks for the fake adapter behind a TCP socket.
struct OverTcp {};

class FakeAdapter {
public:
    explicit FakeAdapter(OverTcp) {
        _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (_listen < 0 || ::bind(_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(_listen, 4) != 0 ||
            ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen on a local TCP port");
        _path = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        _thread = std::thread([this] { run(); });
    }

    FakeAdapter() {
        _master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (_master < 0 || ::grantpt(_master) != 0 || ::unlockpt(_master) != 0)
            throw std::runtime_error("posix_openpt failed");
        _path = ::ptsname(_master);
        // Non-blocking, so that an answer nobody reads never wedges the
        // responder (or the destructor that joins it).
        ::fcntl(_master, F_SETFL, ::fcntl(_master, F_GETFL) | O_NONBLOCK);
        // A program under test started from here must not keep the master
        // open, or vanish() would not hang up its side.
        ::fcntl(_master, F_SETFD, FD_CLOEXEC);
        _thread = std::thread([this] { run(); });
    }
    ~FakeAdapter() {
        _stop = true;
        _thread.join();
        vanish();
        if (_listen >= 0) ::close(_listen);
    }

    const std::string& path() const { return _path; }

    // Echo each command back first, as an adapter does before ATE0.
    std::atomic<bool> echo{false};
    // The adapter's baud rate (0: any). A pseudo-terminal carries bytes at
    // every rate, so the fake reads the rate the link set on its side and,
    // when it is not this one, answers with `wrong_rate_text` as a real
    // adapter heard at the wrong rate would.
    std::atomic<int> baud{0};
    // Mangled bytes unless set: what a wrong rate makes of the answer.
    void set_wrong_rate_text(std::string text) {
        std::lock_guard lk(_m);
        _wrong_rate_text = std::move(text);
    }
    // Bytes per second of its output, as a serial line carries them (ten
    // bits a byte: 3840 at 38400 baud); 0 sends at once.
    std::atomic<int> bytes_per_second{0};

    // Stops reading, and fills the buffer of the port's side towards the
    // fake until a write would block: the link's writes can then go
    // nowhere. Nothing the link sent meanwhile is answered.
    void stall() {
        _stalled = true;
        int fd = ::open(_path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("cannot open the port to fill it");
        // Large pieces first, then single bytes, until not one more fits;
        // the terminal moves what it holds on in the background, so the
        // filling goes on until a pause frees no more room.
        const std::string fill(4096, 'x');
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a read under way ends first
        for (int round = 0; round < 50; ++round) {
            bool took = false;
            for (std::size_t size : {fill.size(), std::size_t{1}})
                for (int i = 0; i < 100000 && ::write(fd, fill.data(), size) > 0; ++i) took = true;
            if (!took && round > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(fd);
    }

    // The reply to every call of `cmd` from now on.
    void on(const std::string& cmd, Reply r) {
        std::lock_guard lk(_m);
        _script[cmd] = {std::move(r)};
    }
    // Queue a further reply for `cmd`; the last queued reply stays for every
    // later call of the same command.
    void queue(const std::string& cmd, Reply r) {
        std::lock_guard lk(_m);
        _script[cmd].push_back(std::move(r));
    }
    // The reply to the next call of `cmd` only; later calls are answered as
    // before.
    void once(const std::string& cmd, Reply r) {
        std::lock_guard lk(_m);
        _once[cmd].push_back(std::move(r));
    }
    // For commands without a scripted reply (default: the adapter's "?").
    void otherwise(std::function<Reply(const std::string&)> f) {
        std::lock_guard lk(_m);
        _otherwise = std::move(f);
    }
    std::vector<std::string> received() {
        std::lock_guard lk(_m);
        return _received;
    }
    // The rate the link had set when each received command arrived.
    std::vector<int> rates() {
        std::lock_guard lk(_m);
        return _rates;
    }
    int count(const std::string& cmd) {
        std::lock_guard lk(_m);
        int n = 0;
        for (const auto& c : _received) n += c == cmd;
        return n;
    }
    // Each piece of every reply, with the steady-clock time (seconds since
    // its epoch) its write began (at once when bytes_per_second is 0).
    std::vector<std::pair<double, std::string>> written() {
        std::lock_guard lk(_m);
        return _written;
    }
    // True while the link holds the port open: the master side reports a
    // hang-up when no one has the slave side open.
    bool port_open() {
        std::lock_guard lk(_io);
        if (_master < 0) return false;
        if (_listen >= 0) {  // a connection the link closed reads as its end
            char c;
            return ::recv(_master, &c, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
        }
        pollfd p{_master, 0, 0};
        return ::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
    }
    // Close the master now: the slave side sees a hang-up. Over TCP the
    // connection closes and no other is taken.
    void vanish() {
        std::lock_guard lk(_io);
        if (_master >= 0) ::close(_master);
        _master = -1;
        _gone = true;
    }

private:
    void run() {
        std::string pending;
        while (!_stop) {
            if (_stalled) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            int fd;
            {
                std::lock_guard lk(_io);
                fd = _master;
            }
            if (fd < 0 && _listen >= 0) {
                if (!_gone) accept_one();
                else std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (fd < 0) return;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n == 0 && _listen >= 0) {  // the link closed the connection: wait for the next
                std::lock_guard lk(_io);
                if (_master == fd) ::close(fd), _master = -1;
                pending.clear();
                continue;
            }
            if (n <= 0) {  // no slave open yet, or between links
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t cr;
            while ((cr = pending.find('\r')) != std::string::npos) {
                std::string cmd = pending.substr(0, cr);
                pending.erase(0, cr + 1);
                answer(cmd);
            }
        }
    }

    void accept_one() {
        pollfd p{_listen, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) return;
        const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // Each answer leaves as it is written, as from an adapter's own
        // network chip, not held back until the last one was acknowledged.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lk(_io);
        _master = fd;
    }

    // The link's rate, read through the master side (which reports the
    // terminal settings of the slave).
    int line_rate() {
        std::lock_guard lk(_io);
        termios t{};
        if (_master < 0 || ::tcgetattr(_master, &t) != 0) return 0;
        switch (::cfgetospeed(&t)) {
            case B9600: return 9600;
            case B19200: return 19200;
            case B38400: return 38400;
            case B57600: return 57600;
            case B115200: return 115200;
            case B230400: return 230400;
            default: return -1;
        }
    }

    Reply reply_for(const std::string& cmd, int rate) {
        std::lock_guard lk(_m);
        _received.push_back(cmd);
        _rates.push_back(rate);
        if (baud != 0 && rate != baud) return Reply::raw(_wrong_rate_text);
        if (auto once = _once.find(cmd); once != _once.end() && !once->second.empty()) {
            Reply r = std::move(once->second.front());
            once->second.pop_front();
            return r;
        }
        auto it = _script.find(cmd);
        if (it != _script.end() && !it->second.empty()) {
            Reply r = it->second.front();
            if (it->second.size() > 1) it->second.pop_front();
            return r;
        }
        if (_otherwise) return _otherwise(cmd);
        return Reply::lines({"?"});
    }

    void answer(const std::string& cmd) {
        const int rate = line_rate();
        Reply r = reply_for(cmd, rate);
        if (echo && (baud == 0 || rate == baud)) write_all(cmd + "\r");
        for (const auto& chunk : r.chunks) {
            // A delay ends early when the fake goes, so that tests do not
            // wait out an answer nobody reads any more. It is kept exact
            // otherwise: the fake vehicle spaces the frames of an answer by
            // half a millisecond.
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                     std::chrono::duration<double>(chunk.delay));
            for (auto now = std::chrono::steady_clock::now(); !_stop && now < until; now = std::chrono::steady_clock::now())
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(5)));
            if (_stop) return;
            const double at = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            write_all(chunk.bytes);
            std::lock_guard lk(_m);
            _written.emplace_back(at, chunk.bytes);
        }
        if (r.vanish) vanish();
    }

    void write_all(const std::string& s) {
        if (const int bps = bytes_per_second; bps > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(s.size()) / bps));
        std::size_t done = 0;
        while (done < s.size() && !_stop) {
            ssize_t n;
            {
                std::lock_guard lk(_io);
                if (_master < 0) return;
                n = _listen >= 0 ? ::send(_master, s.data() + done, s.size() - done, MSG_NOSIGNAL)
                                 : ::write(_master, s.data() + done, s.size() - done);
            }
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int _master = -1;
    int _listen = -1;  // over TCP: the listening socket
    std::atomic<bool> _gone{false};  // over TCP: vanished, takes no further connection
    std::string _path;
    std::mutex _m, _io;
    std::map<std::string, std::deque<Reply>> _script, _once;
    std::function<Reply(const std::string&)> _otherwise;
    std::string _wrong_rate_text = "\xF8\x80\xE6\x9E";
    std::atomic<bool> _stalled{false};
    std::vector<std::string> _received;
    std::vector<int> _rates;
    std::vector<std::pair<double, std::string>> _written;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

}  // namespace obdcore::testing
