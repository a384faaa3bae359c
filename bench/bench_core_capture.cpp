// Capture files at the sizes users open: a day-long recording replayed (into
// the live store's rings and whole into the review columns), and a full
// store of the default profile's 15 signals exported.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "capture/export.hpp"
#include "capture/recorder.hpp"
#include "capture/replay.hpp"
#include "capture/review.hpp"
#include "capture/text.hpp"
#include "capture/wide_export.hpp"

using namespace obdcore;

namespace {

constexpr int CHANNELS = 15;
constexpr int CAPACITY = 3600;

std::string key(int i) { return "SIGNAL_" + std::to_string(i); }

// A mix of what the poller records: reals, integers and failed reads.
std::optional<Number> value(int i) {
    if (i % 97 == 0) return std::nullopt;
    if (i % 3 == 0) return Number(i % 250);
    return Number(539.79 + (i % 1000) * 0.57);
}

std::string scratch(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("korvane-bench-" + name)).string();
}

const std::string& million_row_capture() {
    static const std::string path = [] {
        std::string p = scratch("replay.csv");
        CsvRecorder r(p);
        for (int i = 0; i < 1'000'000; ++i) r.write(key(i % CHANNELS), 1700000000.0 + i * 0.01, value(i));
        r.close();
        return p;
    }();
    return path;
}

// 1,000,000 rows of 20 signals (50,000 samples each, 5 Hz for 2.8 hours),
// kept at a fixed path so korvane-cli plot and the GUI benchmark can use it.
const std::string& review_capture() {
    static const std::string path = [] {
        std::string p = scratch("review20.csv");
        if (std::filesystem::exists(p)) return p;
        CsvRecorder r(p);
        for (int i = 0; i < 1'000'000; ++i) r.write("S" + std::to_string(i % 20), 1700000000.0 + (i / 20) * 0.2, value(i));
        r.close();
        return p;
    }();
    return path;
}

void fill(TimeSeriesStore& s) {
    for (int i = 0; i < CHANNELS * CAPACITY; ++i) s.push(key(i % CHANNELS), 1700000000.0 + i * 0.01, value(i));
}

void BM_ReplayCsv(benchmark::State& state) {
    const std::string& path = million_row_capture();
    for (auto _ : state) {
        auto store = replay_csv(path, std::make_shared<TimeSeriesStore>());
        benchmark::DoNotOptimize(store);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ReplayCsv)->Unit(benchmark::kMillisecond);

// The whole capture into the review columns, wall time; the counter
// overhead_B_per_row is the heap the columns hold beyond the 16 bytes of a
// row's time and value, as malloc counts it.
void BM_ReplayReview1M(benchmark::State& state) {
    const std::string& path = review_capture();
    double overhead = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const auto before = mallinfo2().uordblks;
        auto capture = read_review(path);
        const auto held = static_cast<double>(mallinfo2().uordblks - before);
        overhead = (held - 16.0 * static_cast<double>(capture->samples())) / static_cast<double>(capture->samples());
        benchmark::DoNotOptimize(capture);
    }
    state.counters["overhead_B_per_row"] = overhead;
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ReplayReview1M)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportCsv(benchmark::State& state) {
    TimeSeriesStore store;
    fill(store);
    std::string path = scratch("export.csv");
    for (auto _ : state) benchmark::DoNotOptimize(export_csv(store, path));
    state.SetItemsProcessed(state.iterations() * CHANNELS * CAPACITY);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond);

// The same store as a wide table: every sample sorted into its polling round.
void BM_ExportWideCsv(benchmark::State& state) {
    TimeSeriesStore store;
    fill(store);
    std::string path = scratch("export-wide.csv");
    for (auto _ : state) benchmark::DoNotOptimize(export_wide_csv(store, path));
    state.SetItemsProcessed(state.iterations() * CHANNELS * CAPACITY);
    std::filesystem::remove(path);
}
BENCHMARK(BM_ExportWideCsv)->Unit(benchmark::kMillisecond);

// Heap held by a full default store of 15 channels (counter "bytes").
void BM_FullStoreMemory(benchmark::State& state) {
    double bytes = 0;
    for (auto _ : state) {
        malloc_trim(0);
        auto before = mallinfo2().uordblks;
        auto store = std::make_unique<TimeSeriesStore>();
        fill(*store);
        bytes = static_cast<double>(mallinfo2().uordblks - before);
        benchmark::DoNotOptimize(store);
    }
    state.counters["bytes"] = bytes;
}
BENCHMARK(BM_FullStoreMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
