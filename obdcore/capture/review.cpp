#include "capture/review.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace obdcore {

namespace {

// How far reduce() looks past either end of the view for a value that
// carries the line to the edge; a longer run of failed reads ends it short.
constexpr std::size_t EDGE_LOOKAHEAD = 4096;

std::size_t string_heap(const std::string& s) {
    // Short keys live inside the string object itself.
    return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

}  // namespace

// ---- ReviewSeries -------------------------------------------------------------

std::optional<std::size_t> ReviewSeries::at_or_before(double t, double origin) const {
    // Subtracting one origin from every time keeps their order, so the
    // search runs on the times as the axis shows them.
    auto it = std::partition_point(_t.begin(), _t.end(), [&](double ti) { return ti - origin <= t; });
    if (it == _t.begin()) return std::nullopt;
    return static_cast<std::size_t>(it - _t.begin()) - 1;
}

std::optional<double> ReviewSeries::value_at(double t, double origin) const {
    const auto i = at_or_before(t, origin);
    return i ? value(*i) : std::nullopt;
}

void ReviewSeries::reduce(double lo, double hi, double origin, int buckets, std::vector<double>& xs,
                          std::vector<double>& ys) const {
    xs.clear();
    ys.clear();
    const std::size_t n = _t.size();
    if (n == 0 || buckets <= 0 || !(hi >= lo)) return;
    auto rel = [&](std::size_t i) { return _t[i] - origin; };
    auto emit = [&](std::size_t i) {
        xs.push_back(rel(i));
        ys.push_back(_v[i]);
    };
    const std::size_t i0 =
        static_cast<std::size_t>(std::partition_point(_t.begin(), _t.end(), [&](double ti) { return ti - origin < lo; }) -
                                 _t.begin());
    const std::size_t i1 =
        static_cast<std::size_t>(std::partition_point(_t.begin() + static_cast<std::ptrdiff_t>(i0), _t.end(),
                                                      [&](double ti) { return ti - origin <= hi; }) -
                                 _t.begin());

    for (std::size_t j = i0, steps = 0; j-- > 0 && steps < EDGE_LOOKAHEAD; ++steps) {
        if (!absent(j)) {
            emit(j);
            break;
        }
    }
    if (i1 - i0 <= 2 * static_cast<std::size_t>(buckets)) {
        for (std::size_t i = i0; i < i1; ++i)
            if (!absent(i)) emit(i);
    } else {
        const double width = (hi - lo) / buckets;
        double edge = -INFINITY;  // where the current pixel ends
        std::size_t low = 0, high = 0;
        bool open = false;
        // Each pixel's lowest and highest sample, in time order: its column
        // is covered exactly, with two points whatever the row count.
        auto flush = [&] {
            if (!open) return;
            emit(std::min(low, high));
            if (low != high) emit(std::max(low, high));
        };
        const bool any_absent = !_absent.empty();
        for (std::size_t i = i0; i < i1; ++i) {
            if (any_absent && absent(i)) continue;
            const double v = _v[i];
            if (std::isnan(v)) continue;
            const double x = _t[i] - origin;
            if (x >= edge) {
                flush();
                const auto b = std::min(static_cast<double>(buckets - 1), std::floor((x - lo) / width));
                edge = b >= buckets - 1 ? INFINITY : lo + (b + 1) * width;
                low = high = i;
                open = true;
                continue;
            }
            if (v < _v[low]) low = i;
            if (v > _v[high]) high = i;
        }
        flush();
    }
    for (std::size_t j = i1, steps = 0; j < n && steps < EDGE_LOOKAHEAD; ++j, ++steps) {
        if (!absent(j)) {
            emit(j);
            break;
        }
    }
}

std::size_t ReviewSeries::heap_bytes() const {
    return _t.capacity() * sizeof(double) + _v.capacity() * sizeof(double) +
           _absent.capacity() * sizeof(std::uint64_t) + string_heap(_key);
}

// ---- ReviewCapture ---------------------------------------------------------------

const ReviewSeries* ReviewCapture::find(std::string_view key) const {
    for (const ReviewSeries& s : _series)
        if (s.key() == key) return &s;
    return nullptr;
}

std::vector<std::string> ReviewCapture::keys() const {
    std::vector<std::string> out;
    out.reserve(_series.size());
    for (const ReviewSeries& s : _series) out.push_back(s.key());
    return out;
}

std::size_t ReviewCapture::samples() const {
    std::size_t n = 0;
    for (const ReviewSeries& s : _series) n += s.size();
    return n;
}

std::size_t ReviewCapture::heap_bytes() const {
    std::size_t n = _series.capacity() * sizeof(ReviewSeries);
    for (const ReviewSeries& s : _series) n += s.heap_bytes();
    return n;
}

// ---- ReviewBuilder ----------------------------------------------------------------

ReviewBuilder::Column& ReviewBuilder::column(std::string_view key) {
    if (!_cols.empty()) {
        // Captures cycle through their keys row by row: the key after the
        // last one is the likeliest, then the same again.
        const std::size_t next = (_last_col + 1) % _cols.size();
        if (_cols[next].s._key == key) return _cols[_last_col = next];
        if (_cols[_last_col].s._key == key) return _cols[_last_col];
    }
    auto it = _index.find(key);
    if (it == _index.end()) {
        it = _index.emplace(std::string(key), _cols.size()).first;
        _cols.push_back(Column{ReviewSeries(std::string(key))});
    }
    _last_col = it->second;
    return _cols[_last_col];
}

void ReviewBuilder::add(std::string_view key, double t, const std::optional<double>& v) {
    Column& c = column(key);
    ReviewSeries& s = c.s;
    if (!s._t.empty() && t < s._t.back()) c.sorted = false;
    const std::size_t i = s._t.size();
    s._t.push_back(t);
    s._v.push_back(v ? *v : std::nan(""));
    if (!v) {
        if (s._absent.size() <= i / 64) s._absent.resize(i / 64 + 1, 0);
        s._absent[i / 64] |= std::uint64_t{1} << (i % 64);
    } else if (!std::isnan(*v)) {
        if (!s._lo || *v < *s._lo) s._lo = *v;
        if (!s._hi || *v > *s._hi) s._hi = *v;
    }
}

ReviewCapture ReviewBuilder::finish(const ReplayCounts& counts) {
    ReviewCapture out;
    out._counts = counts;
    out._series.reserve(_cols.size());
    for (Column& c : _cols) {
        ReviewSeries& s = c.s;
        const std::size_t n = s._t.size();
        if (!s._absent.empty()) s._absent.resize((n + 63) / 64, 0);
        if (!c.sorted) {
            std::vector<std::uint32_t> order(n);
            std::iota(order.begin(), order.end(), 0U);
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return s._t[a] < s._t[b]; });
            std::vector<double> t(n), v(n);
            std::vector<std::uint64_t> absent(s._absent.empty() ? 0 : (n + 63) / 64, 0);
            for (std::size_t i = 0; i < n; ++i) {
                t[i] = s._t[order[i]];
                v[i] = s._v[order[i]];
                if (s.absent(order[i])) absent[i / 64] |= std::uint64_t{1} << (i % 64);
            }
            s._t = std::move(t);
            s._v = std::move(v);
            s._absent = std::move(absent);
        }
        s._t.shrink_to_fit();
        s._v.shrink_to_fit();
        s._absent.shrink_to_fit();
        if (n > 0) {
            if (!out._first || s._t.front() < *out._first) out._first = s._t.front();
            if (!out._last || s._t.back() > *out._last) out._last = s._t.back();
        }
        out._series.push_back(std::move(s));
    }
    _cols.clear();
    _index.clear();
    return out;
}

// ---- loading ----------------------------------------------------------------------

std::shared_ptr<const ReviewCapture> read_review(const std::string& path) {
    ReviewBuilder b;
    const ReplayCounts counts =
        read_capture(path, [&](std::string_view key, double t, const std::optional<double>& v) { b.add(key, t, v); });
    return std::make_shared<const ReviewCapture>(b.finish(counts));
}

std::shared_ptr<const ReviewCapture> review_of(const TimeSeriesStore& store) {
    ReviewBuilder b;
    for (const auto& [key, samples] : store.snapshot())
        for (const Sample& s : samples)
            b.add(key, s.t, s.v ? std::optional<double>(s.v->to_double()) : std::nullopt);
    return std::make_shared<const ReviewCapture>(b.finish());
}

}  // namespace obdcore
