#include "capture/export.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/output_file.hpp"
#include "capture/text.hpp"

namespace obdcore {

using capture_io::fail;
using capture_io::write_all;

namespace {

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

namespace {

std::string write_snapshot(const Snapshot& snap, const std::string& path) {
    // The rename below would replace a FIFO or a device with a regular file.
    if (auto refusal = output_refusal(path)) throw CaptureError("could not create " + path + ": " + *refusal);
    std::string tmp;
    capture_io::Fd out;
    out.fd = capture_io::create_temp_beside(path, tmp);
    if (out.fd < 0) fail("could not create", path, errno);
    auto give_up = [&](int err) {
        ::unlink(tmp.c_str());
        fail("could not write", path, err);
    };

    std::string buf;
    constexpr std::size_t BLOCK = 64 * 1024;
    buf.reserve(BLOCK + 4096);
    buf.append(CAPTURE_HEADER);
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

}  // namespace

std::string export_csv(const TimeSeriesStore& store, const std::string& path) {
    return write_snapshot(store.snapshot(), path);
}

std::string export_csv(const ReviewCapture& capture, const std::string& path) {
    Snapshot snap;
    snap.reserve(capture.series().size());
    for (const ReviewSeries& s : capture.series()) {
        std::vector<Sample> samples;
        samples.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            const std::optional<double> v = s.value(i);
            samples.push_back({s.time(i), v ? std::optional<Number>(Number(*v)) : std::nullopt});
        }
        snap.emplace_back(s.key(), std::move(samples));
    }
    return write_snapshot(snap, path);
}

}  // namespace obdcore
