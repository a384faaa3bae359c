#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "capture/recorder.hpp"
#include "capture/review.hpp"
#include "capture_fixture.hpp"

using namespace obdcore;
using namespace obdcore::testing;

namespace {

// A series from (t, value) pairs; NaN as the value marks a failed read.
ReviewCapture one_series(const std::vector<std::pair<double, double>>& samples) {
    ReviewBuilder b;
    for (const auto& [t, v] : samples) b.add("S", t, std::isnan(v) ? std::nullopt : std::optional<double>(v));
    return b.finish();
}

}  // namespace

// Far more rows than a live ring holds, every one kept, extremes over all
// of them; rows out of time order are sorted, failed reads stay marked.
TEST(Review, KeepsEveryRowWithExtremesOverTheWholeCapture) {
    TempDir d;
    const std::string path = d.file("long.csv");
    {
        CsvRecorder r(path);
        for (int i = 0; i < 20'000; ++i) {
            r.write("ICP", 1000.0 + i, Number(i == 7 ? -5.0 : 500.0 + i % 100));
            r.write("RPM", 1000.5 + i, i % 10 == 0 ? std::nullopt : std::optional<Number>(Number(700 + i)));
        }
        r.write("ICP", 999.0, Number(1e6));  // late row, earliest time
    }
    auto c = read_review(path);
    ASSERT_EQ(c->keys(), (std::vector<std::string>{"ICP", "RPM"}));
    const ReviewSeries& icp = *c->find("ICP");
    const ReviewSeries& rpm = *c->find("RPM");
    EXPECT_EQ(icp.size(), 20'001u);
    EXPECT_EQ(rpm.size(), 20'000u);
    EXPECT_EQ(c->samples(), 40'001u);
    EXPECT_EQ(c->counts().rows, 40'001u);
    EXPECT_EQ(c->counts().skipped, 0u);
    EXPECT_EQ(icp.min(), -5.0);
    EXPECT_EQ(icp.max(), 1e6);
    EXPECT_EQ(rpm.min(), 701.0);
    EXPECT_EQ(rpm.max(), 700.0 + 19'999);
    EXPECT_EQ(icp.time(0), 999.0);
    EXPECT_EQ(icp.value(0), 1e6);
    EXPECT_EQ(icp.value(8), -5.0);
    for (std::size_t i = 1; i < icp.size(); ++i) ASSERT_LE(icp.time(i - 1), icp.time(i));
    EXPECT_EQ(rpm.value(0), std::nullopt);
    EXPECT_EQ(rpm.value(1), 701.0);
    EXPECT_EQ(rpm.value(19'990), std::nullopt);
    EXPECT_EQ(c->first_time(), 999.0);
    EXPECT_EQ(c->last_time(), 1000.5 + 19'999);
    // Little beyond the 16 bytes of a sample's time and value.
    const double overhead = static_cast<double>(c->heap_bytes()) - 16.0 * static_cast<double>(c->samples());
    EXPECT_LT(overhead / static_cast<double>(c->samples()), 3.0);
}

// The cursor's value: the latest sample at or before it, nothing before a
// signal's first sample, nothing where that read failed.
TEST(Review, ValueAtTheCursor) {
    const ReviewCapture c = one_series({{100.0, 1.0}, {101.0, 2.0}, {101.0, 3.0}, {102.5, NAN}, {104.0, 5.0}});
    const ReviewSeries& s = c.series().at(0);
    const std::pair<double, std::optional<double>> cases[] = {
        {-1.0, std::nullopt}, {-0.001, std::nullopt}, {0.0, 1.0},         {0.999, 1.0}, {1.0, 3.0},
        {2.4999, 3.0},        {2.5, std::nullopt},   {3.999, std::nullopt}, {4.0, 5.0},   {1e9, 5.0},
    };
    for (const auto& [t, want] : cases) EXPECT_EQ(s.value_at(t, 100.0), want) << "t = " << t;
    EXPECT_EQ(s.at_or_before(0.5, 100.0), 0u);
    EXPECT_EQ(s.at_or_before(1.0, 100.0), 2u);  // equal times: the later one
    EXPECT_EQ(s.value_at(104.0), 5.0);          // without an origin, the times as stored
}

// The drawn points scale with the width, not the row count, and keep what
// matters: each pixel's extremes, the samples just outside the view.
TEST(Review, ReductionPerPixel) {
    std::vector<std::pair<double, double>> samples;
    for (int i = 0; i < 100'000; ++i) samples.push_back({i * 0.01, i == 54'321 ? 999.0 : std::sin(i * 0.001)});
    samples[60'000].second = NAN;  // a failed read is left out
    const ReviewCapture c = one_series(samples);
    const ReviewSeries& s = c.series().at(0);
    std::vector<double> xs, ys;

    s.reduce(100.0, 900.0, 0.0, 400, xs, ys);
    EXPECT_LE(xs.size(), 2u * 400 + 2);
    EXPECT_GT(xs.size(), 400u);
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_LT(xs.front(), 100.0);  // the line comes in from the left edge
    EXPECT_GT(xs.back(), 900.0);   // and goes out at the right one
    EXPECT_EQ(*std::max_element(ys.begin(), ys.end()), 999.0);
    EXPECT_EQ(std::count_if(ys.begin(), ys.end(), [](double y) { return std::isnan(y); }), 0);
    double lowest = INFINITY;  // of the samples in view, counted one by one
    for (std::size_t i = 10'000; i <= 90'000; ++i)
        if (s.value(i) && !std::isnan(*s.value(i))) lowest = std::min(lowest, *s.value(i));
    EXPECT_EQ(*std::min_element(ys.begin(), ys.end()), lowest);

    // A narrow view holds few samples: they come out whole, origin applied.
    s.reduce(1.005, 1.035, -1.0, 400, xs, ys);
    ASSERT_EQ(xs.size(), 5u);  // three in view, one outside each end
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(xs[i], 1.0 + 0.01 * static_cast<double>(i), 1e-9);

    s.reduce(2000.0, 3000.0, 0.0, 400, xs, ys);  // after the last sample: only the one before
    EXPECT_EQ(xs.size(), 1u);
    s.reduce(5.0, 4.0, 0.0, 400, xs, ys);  // an empty view
    EXPECT_TRUE(xs.empty());
}

// A paused graph looks at the rings as review columns.
TEST(Review, OfAStoreHoldsItsRings) {
    TimeSeriesStore store(3);
    for (int i = 0; i < 5; ++i) store.push("A", i, Number(i));
    store.push("B", 2.5, std::nullopt);
    auto c = review_of(store);
    ASSERT_EQ(c->keys(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(c->find("A")->size(), 3u);
    EXPECT_EQ(c->find("A")->min(), 2.0);  // the extremes of what the rings hold
    EXPECT_EQ(c->find("B")->value(0), std::nullopt);
    EXPECT_EQ(c->first_time(), 2.0);
    EXPECT_EQ(c->last_time(), 4.0);
}
