#include "capture/wide_export.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/output_file.hpp"
#include "capture/clock_text.hpp"
#include "capture/file_io.hpp"
#include "capture/text.hpp"

namespace obdcore {

namespace {

// One signal's samples as the table needs them.
struct Column {
    std::string key;
    std::vector<double> t;
    std::vector<std::optional<Number>> v;  // absent where the read failed
};

// A sample's place: column and index.
struct At {
    double t;
    std::uint32_t col;
    std::uint32_t i;
};

// NaN times (only a replayed file can hold them) go last.
bool earlier(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

void append_title(std::string& out, std::string_view key) {
    std::string text;
    if (!key.empty() && (key[0] == '=' || key[0] == '+' || key[0] == '-' || key[0] == '@')) text += '\'';
    text += key;
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Streams the table to `fd` in blocks; returns 0 or the errno of a failed write.
class TableWriter {
public:
    explicit TableWriter(int fd) : _fd(fd) { _buf.reserve(BLOCK + 4096); }
    std::string& buf() { return _buf; }
    int flush_if_full() { return _buf.size() >= BLOCK ? flush() : 0; }
    int flush() {
        const int err = capture_io::write_all(_fd, _buf.data(), _buf.size());
        _buf.clear();
        return err;
    }

private:
    static constexpr std::size_t BLOCK = 64 * 1024;
    int _fd;
    std::string _buf;
};

WideTable write_table(const std::vector<Column>& cols, const std::string& path) {
    if (auto refusal = output_refusal(path)) throw CaptureError("could not create " + path + ": " + *refusal);

    std::vector<At> order;
    for (std::uint32_t c = 0; c < cols.size(); ++c)
        for (std::uint32_t i = 0; i < cols[c].t.size(); ++i) order.push_back({cols[c].t[i], c, i});
    std::stable_sort(order.begin(), order.end(), [](const At& a, const At& b) { return earlier(a.t, b.t); });

    std::string tmp;
    capture_io::Fd out;
    out.fd = capture_io::create_temp_beside(path, tmp);
    if (out.fd < 0) capture_io::fail("could not create", path, errno);
    auto give_up = [&](int err) {
        ::unlink(tmp.c_str());
        capture_io::fail("could not write", path, err);
    };

    TableWriter w(out.fd);
    w.buf() += "time";
    for (const Column& c : cols) {
        w.buf() += ',';
        append_title(w.buf(), c.key);
    }
    w.buf() += '\n';

    WideTable table{0, cols.size()};
    // The current row: the sample of each column in it (or none), and the
    // columns it touched, so that starting the next row costs only those.
    std::vector<std::optional<std::uint32_t>> cell(cols.size());
    std::vector<std::uint32_t> touched;
    double row_t = 0.0;
    auto end_row = [&] {
        if (touched.empty()) return;
        w.buf() += clock_text(row_t, ClockForm::spreadsheet);
        for (std::size_t c = 0; c < cols.size(); ++c) {
            w.buf() += ',';
            if (cell[c]) w.buf() += value_text(cols[c].v[*cell[c]]);
        }
        w.buf() += '\n';
        for (std::uint32_t c : touched) cell[c].reset();
        touched.clear();
        ++table.rows;
        if (int err = w.flush_if_full()) give_up(err);
    };
    for (const At& s : order) {
        const bool fits = !touched.empty() && !cell[s.col] && s.t - row_t <= ROW_SPAN_S;
        if (!fits) {
            end_row();
            row_t = s.t;
        }
        cell[s.col] = s.i;
        touched.push_back(s.col);
    }
    end_row();
    if (int err = w.flush()) give_up(err);
    // On disk before it replaces the old file, so a crash leaves one or the other.
    if (::fsync(out.fd) != 0) give_up(errno);
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) give_up(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) give_up(errno);
    return table;
}

}  // namespace

WideTable export_wide_csv(const TimeSeriesStore& store, const std::string& path) {
    std::vector<Column> cols;
    for (auto& [key, series] : store.snapshot()) {
        Column c{key, {}, {}};
        c.t.reserve(series.size());
        c.v.reserve(series.size());
        for (const Sample& s : series) {
            c.t.push_back(s.t);
            c.v.push_back(s.v);
        }
        cols.push_back(std::move(c));
    }
    return write_table(cols, path);
}

WideTable export_wide_csv(const ReviewCapture& capture, const std::string& path) {
    std::vector<Column> cols;
    cols.reserve(capture.series().size());
    for (const ReviewSeries& s : capture.series()) {
        Column c{std::string(s.key()), {}, {}};
        c.t.reserve(s.size());
        c.v.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            c.t.push_back(s.time(i));
            const std::optional<double> v = s.value(i);
            c.v.push_back(v ? std::optional<Number>(Number(*v)) : std::nullopt);
        }
        cols.push_back(std::move(c));
    }
    return write_table(cols, path);
}

}  // namespace obdcore
