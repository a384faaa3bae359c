// Capture files at the sizes users open: a day-long recording replayed (into
// the live store's rings and whole into the review columns), and a full
// store of the default profile's 15 signals exported.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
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

// Rows written as text straight, for shapes the recorder's users never
// make: a key per row, thousands of keys.
template <class Row>
std::string write_capture(const std::string& name, std::size_t rows, Row row) {
    const std::string p = scratch(name);
    if (std::filesystem::exists(p)) return p;
    std::ofstream out(p, std::ios::binary);
    out << "t,key,value\n";
    std::string line;
    for (std::size_t i = 0; i < rows; ++i) {
        line.clear();
        row(i, line);
        out << line;
    }
    return p;
}

// Heap in use, the large blocks malloc maps on their own included.
double heap_in_use() {
    const auto m = mallinfo2();
    return static_cast<double>(m.uordblks + m.hblkhd);
}

// The process's resident set now, and its peak so far, in bytes.
double resident_now() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}
double resident_peak() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) * 1024.0;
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
        const double before = heap_in_use();
        auto capture = read_review(path);
        const double held = heap_in_use() - before;
        overhead = (held - 16.0 * static_cast<double>(capture->samples())) / static_cast<double>(capture->samples());
        benchmark::DoNotOptimize(capture);
    }
    state.counters["overhead_B_per_row"] = overhead;
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_ReplayReview1M)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000,000 rows, each with a key of its own ("K000000" ...): what the
// review columns hold per row once read (held_B_per_row), and the growth of
// the process's peak resident set during the first read
// (peak_rss_B_per_row; meaningful when this benchmark runs alone in its
// process, as the command in bench/README.md does).
void BM_ReviewDistinctKeys1M(benchmark::State& state) {
    constexpr std::size_t ROWS = 1'000'000;
    const std::string path = write_capture("distinct-keys.csv", ROWS, [](std::size_t i, std::string& line) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f,K%06zu,%zu\n", 1700000000.0 + static_cast<double>(i) * 0.01, i, i % 100);
        line = buf;
    });
    double held = 0, peak = -1;
    for (auto _ : state) {
        malloc_trim(0);
        const double heap_before = heap_in_use();
        const double rss_before = resident_now();
        auto capture = read_review(path);
        held = (heap_in_use() - heap_before) / static_cast<double>(ROWS);
        if (peak < 0) peak = (resident_peak() - rss_before) / static_cast<double>(ROWS);
        benchmark::DoNotOptimize(capture);
    }
    state.counters["held_B_per_row"] = held;
    state.counters["peak_rss_B_per_row"] = peak;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ROWS));
}
BENCHMARK(BM_ReviewDistinctKeys1M)->Unit(benchmark::kMillisecond)->UseRealTime();

// A wide capture: `keys` signals, 100 rows each, read and every signal then
// looked up by its key (as plotting all of them does). Linear in the keys:
// the time per key (the inverse of keys_per_second) stays the same from
// 1,000 to 10,000 keys.
void BM_ReviewWideKeys(benchmark::State& state) {
    const auto keys = static_cast<std::size_t>(state.range(0));
    const std::string path =
        write_capture("wide-" + std::to_string(keys) + ".csv", keys * 100, [keys](std::size_t i, std::string& line) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.3f,W%zu,%zu\n", 1700000000.0 + static_cast<double>(i / keys) * 0.5,
                          i % keys, i % 1000);
            line = buf;
        });
    for (auto _ : state) {
        auto capture = read_review(path);
        std::size_t found = 0;
        for (const std::string& k : capture->keys()) found += capture->find(k) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.counters["keys_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * keys), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReviewWideKeys)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
