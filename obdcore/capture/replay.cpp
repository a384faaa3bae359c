#include "capture/replay.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "capture/text.hpp"

namespace obdcore {

using capture_io::fail;

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Reads a file a block at a time and hands out its lines without their
// ends; LF, CR LF and a lone CR all end a line. A line longer than MAX_LINE
// is read past without being kept, so no input makes the buffer grow.
class LineReader {
public:
    LineReader(int fd, const std::string& path) : _fd(fd), _path(path), _buf(MAX_LINE + BLOCK) {}

    // The next line; `overlong` says it was longer than MAX_LINE (and
    // `line` is then empty). False at the end of the file.
    bool next(std::string_view& line, bool& overlong) {
        overlong = false;
        for (;;) {
            if (_after_cr && _beg < _end) {
                if (_buf[_beg] == '\n') ++_beg;
                _after_cr = false;
            }
            if (!_after_cr) {
                const char* start = _buf.data() + _beg;
                const char* stop = _buf.data() + _end;
                for (const char* p = start; p < stop; ++p) {
                    if (*p != '\n' && *p != '\r') continue;
                    const std::size_t len = static_cast<std::size_t>(p - start);
                    _beg += len + 1;
                    _after_cr = *p == '\r';
                    if (_discarding || len > MAX_LINE) {
                        _discarding = false;
                        overlong = true;
                        line = {};
                    } else {
                        line = std::string_view(start, len);
                    }
                    return true;
                }
            }
            if (_end - _beg > MAX_LINE) {
                // No line end within MAX_LINE bytes: the rest of this line
                // goes unread into memory.
                _discarding = true;
                _beg = _end = 0;
            }
            if (_eof) {
                if (_beg >= _end && !_discarding) return false;
                overlong = _discarding;
                line = overlong ? std::string_view{} : std::string_view(_buf.data() + _beg, _end - _beg);
                _beg = _end = 0;
                _discarding = false;
                return true;
            }
            fill();
        }
    }

private:
    static constexpr std::size_t BLOCK = 64 * 1024;

    void fill() {
        if (_beg > 0) {
            std::memmove(_buf.data(), _buf.data() + _beg, _end - _beg);
            _end -= _beg;
            _beg = 0;
        }
        for (;;) {
            ssize_t n = ::read(_fd, _buf.data() + _end, _buf.size() - _end);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail("could not read", _path, errno);
            if (n == 0) _eof = true;
            _end += static_cast<std::size_t>(n);
            return;
        }
    }

    int _fd;
    const std::string& _path;
    std::vector<char> _buf;  // never grows: MAX_LINE plus one block
    std::size_t _beg = 0, _end = 0;
    bool _eof = false;
    bool _after_cr = false;    // a CR ended the last line: a LF right after it belongs to it
    bool _discarding = false;  // inside a line longer than MAX_LINE
};

struct Row {
    std::string_view key;
    double t = 0.0;
    std::optional<double> v;
};

// A data line as a row; false when it is malformed.
bool parse_row(std::string_view line, Row& row) {
    std::size_t c1 = line.find(',');
    if (c1 == std::string_view::npos) return false;
    std::size_t c2 = line.find(',', c1 + 1);
    if (c2 == std::string_view::npos) return false;
    std::optional<double> t = parse_real(line.substr(0, c1));
    // A time that is not finite cannot be placed on a time axis.
    if (!t || !std::isfinite(*t)) return false;
    std::string_view field = line.substr(c2 + 1);
    row.v.reset();
    if (!field.empty()) {
        row.v = parse_real(field);
        if (!row.v) return false;  // neither empty nor a number
    }
    row.t = *t;
    row.key = line.substr(c1 + 1, c2 - c1 - 1);
    return true;
}

// Opens for reading without waiting: a FIFO without a writer would block an
// ordinary open. Anything but a regular file is refused.
int open_regular(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail("could not open", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        fail("could not open", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw CaptureError("could not open " + path + ": not a regular file");
    }
    return fd;
}

}  // namespace

ReplayCounts read_capture(const std::string& path, const RowSink& sink) {
    capture_io::Fd in;
    in.fd = open_regular(path);
    LineReader lines(in.fd, path);
    ReplayCounts counts;
    std::string_view line;
    bool overlong = false;
    Row row;
    auto keep = [&] {
        if (!counts.first || row.t < *counts.first) counts.first = row.t;
        if (!counts.last || row.t > *counts.last) counts.last = row.t;
        sink(row.key, row.t, row.v);
    };

    if (!lines.next(line, overlong)) throw CaptureError(path + " is not a capture file: it is empty");
    if (line.substr(0, UTF8_BOM.size()) == UTF8_BOM) line.remove_prefix(UTF8_BOM.size());
    if (overlong || line != CAPTURE_HEADER.substr(0, CAPTURE_HEADER.size() - 1)) {
        // No header: a file cut from a longer capture still starts with a
        // row; anything else is not a capture.
        if (overlong || !parse_row(line, row))
            throw CaptureError(path + " is not a capture file: its first line is neither the header \"t,key,value\" "
                                      "nor a row");
        ++counts.rows;
        keep();
    }
    while (lines.next(line, overlong)) {
        if (line.empty() && !overlong) continue;
        ++counts.rows;
        if (overlong || !parse_row(line, row)) {
            ++counts.skipped;
            continue;
        }
        keep();
    }
    return counts;
}

std::shared_ptr<TimeSeriesStore> replay_csv(const std::string& path, std::shared_ptr<TimeSeriesStore> store,
                                            ReplayCounts* counts) {
    if (!store) store = std::make_shared<TimeSeriesStore>();
    std::string key;
    ReplayCounts c = read_capture(path, [&](std::string_view k, double t, const std::optional<double>& v) {
        key.assign(k);
        store->push(key, t, v ? std::optional<Number>(Number(*v)) : std::nullopt);
    });
    if (counts) *counts = c;
    return store;
}

}  // namespace obdcore
