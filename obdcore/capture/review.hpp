// The review columns: a whole capture held for looking at, not the live
// rings. Per signal two columns (times and values, as doubles) sorted by
// time, with the failed reads marked in a bit column; built in one pass
// over the file and trimmed to size, so a million rows take little more
// than their 16 bytes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "acquisition/store.hpp"
#include "capture/replay.hpp"

namespace obdcore {

// One signal's samples in time order.
class ReviewSeries {
public:
    explicit ReviewSeries(std::string key) : _key(std::move(key)) {}

    const std::string& key() const { return _key; }
    std::size_t size() const { return _t.size(); }
    double time(std::size_t i) const { return _t[i]; }
    // Absent where the read failed.
    std::optional<double> value(std::size_t i) const {
        if (absent(i)) return std::nullopt;
        return _v[i];
    }
    bool absent(std::size_t i) const { return !_absent.empty() && ((_absent[i / 64] >> (i % 64)) & 1U); }

    // Extremes over every value present (NaN values aside).
    std::optional<double> min() const { return _lo; }
    std::optional<double> max() const { return _hi; }
    // The value of the latest sample (absent when that read failed).
    std::optional<double> last() const { return _t.empty() ? std::nullopt : value(_t.size() - 1); }

    // The latest sample at or before `t`, times counted from `origin`
    // (time(i) - origin <= t): its index, or absent before the first sample.
    std::optional<std::size_t> at_or_before(double t, double origin = 0.0) const;
    // The value a cursor at `t` shows: the latest sample's at or before it;
    // absent before the first sample and where that read failed.
    std::optional<double> value_at(double t, double origin = 0.0) const;

    // Per-pixel reduction of the samples between `lo` and `hi` (times from
    // `origin`) for a curve `buckets` pixels wide: xs (from `origin`) and ys
    // of at most two points per pixel (its lowest and highest sample, in
    // time order), plus the nearest sample outside each end so the line
    // runs to the edges. Spans holding few samples come out
    // whole. Failed reads are left out, as on the live graph.
    void reduce(double lo, double hi, double origin, int buckets, std::vector<double>& xs,
                std::vector<double>& ys) const;

    // Heap bytes held by the columns.
    std::size_t heap_bytes() const;

private:
    friend class ReviewBuilder;

    std::string _key;
    std::vector<double> _t;
    std::vector<double> _v;
    std::vector<std::uint64_t> _absent;  // one bit per sample; empty when no read failed
    std::optional<double> _lo, _hi;
};

class ReviewCapture {
public:
    // In the order the keys first appear.
    const std::vector<ReviewSeries>& series() const { return _series; }
    const ReviewSeries* find(std::string_view key) const;
    std::vector<std::string> keys() const;
    std::size_t samples() const;
    // Earliest and latest sample time of any signal.
    std::optional<double> first_time() const { return _first; }
    std::optional<double> last_time() const { return _last; }
    // What reading the file found (zero counts for a capture built otherwise).
    const ReplayCounts& counts() const { return _counts; }
    std::size_t heap_bytes() const;

private:
    friend class ReviewBuilder;

    std::vector<ReviewSeries> _series;
    std::optional<double> _first, _last;
    ReplayCounts _counts;
};

// Collects samples in any order and hands out the finished columns.
class ReviewBuilder {
public:
    void add(std::string_view key, double t, const std::optional<double>& v);
    // Sorts any signal whose samples came out of time order (stably), trims
    // the columns to their size, and computes the extremes.
    ReviewCapture finish(const ReplayCounts& counts = {});

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct Column {
        ReviewSeries s;
        bool sorted = true;
        std::size_t count = 0;
    };
    Column& column(std::string_view key);

    std::vector<Column> _cols;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> _index;
    std::size_t _last_col = 0;  // rows mostly cycle through the keys: try the next one first
};

// A capture file read whole into review columns. Throws CaptureError as
// read_capture does.
std::shared_ptr<const ReviewCapture> read_review(const std::string& path);

// The samples a store's rings hold now, as review columns (a paused graph).
std::shared_ptr<const ReviewCapture> review_of(const TimeSeriesStore& store);

}  // namespace obdcore
