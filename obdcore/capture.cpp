#include "capture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

namespace obdcore {

namespace {

constexpr std::string_view HEADER = "t,key,value\n";

std::string reason(int err) { return std::generic_category().message(err); }

[[noreturn]] void fail(const char* what, const std::string& path, int err) {
    throw CaptureError(std::string(what) + " " + path + ": " + reason(err));
}

// Writes all of `data`; returns 0 or the errno of the failure.
int write_all(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return 0;
}

void append_time(std::string& out, double t) {
    // Enough for the widest fixed-point double (309 integer digits).
    char buf[330];
    auto r = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed, 3);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    if (std::isnan(t)) s = "nan";  // never "-nan"
    out.append(s);
}

// The real text form (as real_text gives it), written straight into `out`:
// export formats tens of thousands of values and this avoids the
// temporaries.
void append_real(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out.append(real_text(d));
        return;
    }
    char sci[32];
    auto r = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    const char* p = sci;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    // sci holds d[.ddd]e±XX: gather the digits and the exponent.
    char digits[20];
    int n = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    int exp = 0;
    std::from_chars(p[1] == '+' ? p + 2 : p + 1, r.ptr, exp);
    if (exp >= -4 && exp <= 15) {
        if (exp >= 0) {
            int whole = exp + 1;
            if (n <= whole) {
                out.append(digits, static_cast<std::size_t>(n));
                out.append(static_cast<std::size_t>(whole - n), '0');
                out.append(".0");
            } else {
                out.append(digits, static_cast<std::size_t>(whole));
                out.push_back('.');
                out.append(digits + whole, static_cast<std::size_t>(n - whole));
            }
        } else {
            out.append("0.");
            out.append(static_cast<std::size_t>(-exp - 1), '0');
            out.append(digits, static_cast<std::size_t>(n));
        }
        return;
    }
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out.append(exp < 0 ? "e-" : "e+");
    int mag = exp < 0 ? -exp : exp;
    if (mag < 10) out.push_back('0');
    char e[8];
    auto er = std::to_chars(e, e + sizeof e, mag);
    out.append(e, er.ptr);
}

void append_value(std::string& out, const std::optional<Number>& v) {
    if (!v) return;
    if (v->is_int()) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v->as_int());
        out.append(buf, r.ptr);
    } else {
        append_real(out, v->as_real());
    }
}

void append_row(std::string& out, const std::string& key, double t, const std::optional<Number>& v) {
    append_time(out, t);
    out.push_back(',');
    out.append(key);
    out.push_back(',');
    append_value(out, v);
    out.push_back('\n');
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_nocase(std::string_view s, std::string_view lower) {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((s[i] | 0x20) != lower[i]) return false;
    return true;
}

// Digits with single underscores between them, from s[i]; advances i.
// Returns the number of characters taken (0 when s[i] is not a digit).
std::size_t digit_part(std::string_view s, std::size_t& i, bool& underscores) {
    std::size_t start = i;
    if (i >= s.size() || !is_digit(s[i])) return 0;
    ++i;
    while (i < s.size()) {
        if (is_digit(s[i])) {
            ++i;
        } else if (s[i] == '_' && i + 1 < s.size() && is_digit(s[i + 1])) {
            underscores = true;
            i += 2;
        } else {
            break;
        }
    }
    return i - start;
}

// Decimal exponent of the leading digit of a validated, non-zero decimal
// text (underscores removed): tells overflow from underflow when the
// conversion is out of range.
long long leading_exponent(std::string_view num) {
    std::size_t epos = num.find_first_of("eE");
    std::string_view mant = num.substr(0, epos);
    long long exp = 0;
    if (epos != std::string_view::npos) {
        std::size_t i = epos + 1;
        bool neg = false;
        if (i < num.size() && (num[i] == '+' || num[i] == '-')) neg = num[i++] == '-';
        for (; i < num.size(); ++i) exp = std::min(exp * 10 + (num[i] - '0'), 1'000'000'000LL);
        if (neg) exp = -exp;
    }
    std::size_t point = mant.find('.');
    if (point == std::string_view::npos) point = mant.size();
    for (std::size_t i = 0; i < mant.size(); ++i) {
        if (mant[i] == '.' || mant[i] == '0') continue;
        long long pos = i < point ? static_cast<long long>(point - i) - 1 : -static_cast<long long>(i - point);
        return pos + exp;
    }
    return 0;
}

// Reads a file a block at a time and hands out its lines without their
// ends; LF, CR LF and a lone CR all end a line.
class LineReader {
public:
    LineReader(int fd, const std::string& path) : _fd(fd), _path(path), _buf(1 << 20) {}

    bool next(std::string_view& line) {
        for (;;) {
            if (_after_cr && _beg < _end) {
                if (_buf[_beg] == '\n') ++_beg;
                _after_cr = false;
            }
            if (!_after_cr) {
                for (std::size_t i = _beg; i < _end; ++i) {
                    char c = _buf[i];
                    if (c != '\n' && c != '\r') continue;
                    line = std::string_view(_buf.data() + _beg, i - _beg);
                    _beg = i + 1;
                    _after_cr = c == '\r';
                    return true;
                }
            }
            if (_eof) {
                if (_beg >= _end) return false;
                line = std::string_view(_buf.data() + _beg, _end - _beg);
                _beg = _end;
                return true;
            }
            fill();
        }
    }

private:
    void fill() {
        if (_beg > 0) {
            std::copy(_buf.begin() + static_cast<std::ptrdiff_t>(_beg), _buf.begin() + static_cast<std::ptrdiff_t>(_end),
                      _buf.begin());
            _end -= _beg;
            _beg = 0;
        }
        if (_end == _buf.size()) _buf.resize(_buf.size() * 2);  // a line longer than the buffer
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
    std::vector<char> _buf;
    std::size_t _beg = 0, _end = 0;
    bool _eof = false;
    bool _after_cr = false;  // a CR ended the last line: a LF right after it belongs to it
};

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Creates a fresh temporary file beside `path` (so the rename is atomic).
int create_temp_beside(const std::string& path, std::string& tmp) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path p(path);
    std::string base = p.filename().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        tmp = (p.parent_path() / name).string();
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

using Snapshot = std::vector<std::pair<std::string, std::vector<Sample>>>;

// Time order for export. NaN times (only a replayed file can hold them) go
// last, so the order stays a strict weak ordering.
bool earlier(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

struct Row {
    double t;
    std::uint32_t ch;
    std::uint32_t i;
};

// Visits every sample of the snapshot sorted by time, stably: equal times
// keep channel order. Channels are nearly always in time order already (the
// poller pushes them so), and then a merge does it without sorting all rows.
template <class Visit>
void in_time_order(const Snapshot& snap, Visit visit) {
    bool sorted = true;
    for (const auto& [key, series] : snap)
        sorted = sorted && std::is_sorted(series.begin(), series.end(),
                                          [](const Sample& a, const Sample& b) { return earlier(a.t, b.t); });
    // Heap top = the row that comes first.
    auto after = [](const Row& a, const Row& b) { return earlier(b.t, a.t) || (!earlier(a.t, b.t) && b.ch < a.ch); };
    std::vector<Row> rows;
    if (sorted) {
        for (std::uint32_t c = 0; c < snap.size(); ++c)
            if (!snap[c].second.empty()) rows.push_back({snap[c].second[0].t, c, 0});
        std::make_heap(rows.begin(), rows.end(), after);
        while (!rows.empty()) {
            std::pop_heap(rows.begin(), rows.end(), after);
            Row& r = rows.back();
            const auto& series = snap[r.ch].second;
            visit(r.ch, r.i);
            if (++r.i < series.size()) {
                r.t = series[r.i].t;
                std::push_heap(rows.begin(), rows.end(), after);
            } else {
                rows.pop_back();
            }
        }
        return;
    }
    for (std::uint32_t c = 0; c < snap.size(); ++c)
        for (std::uint32_t i = 0; i < snap[c].second.size(); ++i) rows.push_back({snap[c].second[i].t, c, i});
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return earlier(a.t, b.t); });
    for (const Row& r : rows) visit(r.ch, r.i);
}

}  // namespace

std::string time_text(double t) {
    std::string out;
    append_time(out, t);
    return out;
}

std::string value_text(const std::optional<Number>& v) {
    std::string out;
    append_value(out, v);
    return out;
}

std::optional<double> parse_real(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    s = s.substr(b, e - b);
    if (s.empty()) return std::nullopt;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    double d;
    if (!is_digit(s[0]) && s[0] != '.') {
        if (equals_nocase(s, "inf") || equals_nocase(s, "infinity"))
            d = HUGE_VAL;
        else if (equals_nocase(s, "nan"))
            d = std::nan("");
        else
            return std::nullopt;
        return neg ? -d : d;
    }

    bool underscores = false;
    std::size_t i = 0;
    std::size_t int_digits = digit_part(s, i, underscores);
    std::size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        frac_digits = digit_part(s, i, underscores);
    }
    if (int_digits == 0 && frac_digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (digit_part(s, i, underscores) == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;

    std::string cleaned;
    std::string_view num = s;
    if (underscores) {
        cleaned.reserve(s.size());
        for (char c : s)
            if (c != '_') cleaned.push_back(c);
        num = cleaned;
    }
    auto r = std::from_chars(num.data(), num.data() + num.size(), d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        d = leading_exponent(num) > 0 ? HUGE_VAL : 0.0;
    else if (r.ec != std::errc() || r.ptr != num.data() + num.size())
        return std::nullopt;
    return neg ? -d : d;
}

CsvRecorder::CsvRecorder(const std::string& path) : _path(path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) fail("could not create", path, errno);
    if (int err = write_all(fd, HEADER.data(), HEADER.size())) {
        ::close(fd);
        fail("could not write", path, err);
    }
    _fd = fd;
    _size = static_cast<long long>(HEADER.size());
}

CsvRecorder::~CsvRecorder() {
    try {
        close();
    } catch (...) {
    }
}

void CsvRecorder::append(std::string_view text) {
    if (int err = write_all(_fd, text.data(), text.size())) {
        // Cut a partly written row off, so the file still ends with a
        // complete row and reads back without a corrupted value.
        if (::ftruncate(_fd, _size) != 0) {
            // A file that cannot be cut (a device) keeps the fragment; the
            // write error below is the one to report.
        }
        fail("could not write", _path, err);
    }
    _size += static_cast<long long>(text.size());
}

void CsvRecorder::write(const std::string& key, double t, const std::optional<Number>& v) {
    std::lock_guard lk(_lock);
    if (_fd < 0) return;
    _row.clear();
    append_row(_row, key, t, v);
    append(_row);
}

void CsvRecorder::close() {
    std::lock_guard lk(_lock);
    if (_fd < 0) return;
    int fd = _fd;
    _fd = -1;
    // Rows are already in the file; ask for them to reach the disk too.
    ::fdatasync(fd);
    ::close(fd);
}

std::string export_csv(const TimeSeriesStore& store, const std::string& path) {
    const Snapshot snap = store.snapshot();
    std::string tmp;
    Fd out;
    out.fd = create_temp_beside(path, tmp);
    if (out.fd < 0) fail("could not create", path, errno);
    auto give_up = [&](int err) {
        ::unlink(tmp.c_str());
        fail("could not write", path, err);
    };

    std::string buf;
    constexpr std::size_t BLOCK = 64 * 1024;
    buf.reserve(BLOCK + 4096);
    buf.append(HEADER);
    in_time_order(snap, [&](std::uint32_t ch, std::uint32_t i) {
        const auto& [key, series] = snap[ch];
        append_row(buf, key, series[i].t, series[i].v);
        if (buf.size() >= BLOCK) {
            if (int err = write_all(out.fd, buf.data(), buf.size())) give_up(err);
            buf.clear();
        }
    });
    if (int err = write_all(out.fd, buf.data(), buf.size())) give_up(err);
    // On disk before it replaces the old file, so a crash leaves one or the other.
    if (::fsync(out.fd) != 0) give_up(errno);
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) give_up(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) give_up(errno);
    return path;
}

std::shared_ptr<TimeSeriesStore> replay_csv(const std::string& path, std::shared_ptr<TimeSeriesStore> store) {
    if (!store) store = std::make_shared<TimeSeriesStore>();
    Fd in;
    in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) fail("could not open", path, errno);

    LineReader lines(in.fd, path);
    std::string_view line;
    if (!lines.next(line)) return store;  // the header, whatever it holds
    std::string key;
    while (lines.next(line)) {
        std::size_t c1 = line.find(',');
        if (c1 == std::string_view::npos) continue;
        std::size_t c2 = line.find(',', c1 + 1);
        if (c2 == std::string_view::npos) continue;
        std::optional<double> t = parse_real(line.substr(0, c1));
        if (!t) continue;
        std::string_view field = line.substr(c2 + 1);
        std::optional<Number> v;
        if (!field.empty()) {
            std::optional<double> d = parse_real(field);
            if (!d) continue;  // neither empty nor a number: passed over
            v = Number(*d);
        }
        key.assign(line.substr(c1 + 1, c2 - c1 - 1));
        store->push(key, *t, v);
    }
    return store;
}

}  // namespace obdcore
