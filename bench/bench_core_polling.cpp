// Polling a vehicle through the real link: the ELM327 link on a
// pseudo-terminal to the fake vehicle, the polling thread of the engine,
// samples counted in the store. The vehicle answers after 30 ms and the
// adapter waits 60 ms for further ECUs unless told how many answers to
// expect; headers are on, as for every vehicle read. Each run takes
// seconds of wall time; the figures are rates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "acquisition/scheduler.hpp"
#include "base/clock.hpp"
#include "fakes/fake_vehicle.hpp"
#include "first_byte_signal.hpp"
#include "link/elm_link.hpp"
#include "profile/files.hpp"

using namespace obdcore;
using namespace obdcore::testing;

namespace {

constexpr double LATENCY = 0.030, CLOSING_WAIT = 0.060;

// How the adapter behaves: 0 an old one (no answer count, no batches, the
// one request, one answer, one wait path), 1 answer count only, 2 both
// with a count of frames, 3 both with a count of messages.
FakeVehicleOptions adapter(int kind) {
    FakeVehicleOptions o;
    o.closing_wait = CLOSING_WAIT;
    o.takes_count = kind >= 1;
    o.takes_batches = kind >= 2;
    o.counts = kind == 3 ? Counts::messages : Counts::frames;
    return o;
}

struct Run {
    double seconds = 0;
    std::size_t samples = 0, failures = 0;
};

// Polls `pids` at `hz` each for `seconds` through a link to `car`.
Run poll(FakeVehicle& car, const std::vector<Pid>& pids, double hz, double seconds, std::string* mode = nullptr) {
    auto link = std::make_shared<ElmLink>(car.path());
    link->init();
    if (!link->connect()) throw std::runtime_error("the fake vehicle did not answer");
    Profile prof;
    prof.pids = pids;
    auto store = std::make_shared<TimeSeriesStore>();
    PollScheduler s(link, std::make_shared<PidRegistry>(prof), store);
    for (const auto& p : pids) s.subscribe(p.key, hz);
    auto t0 = std::chrono::steady_clock::now();
    s.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    s.stop();
    if (mode) *mode = link->request_summary();
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (const auto& p : pids)
        for (const auto& smp : store->channel(p.key).series()) (smp.v ? r.samples : r.failures)++;
    link->close();
    return r;
}

void report(benchmark::State& state, const Run& r, const std::string& mode) {
    state.SetIterationTime(r.seconds);
    state.counters["samples_per_s"] = static_cast<double>(r.samples) / r.seconds;
    state.counters["failures"] = static_cast<double>(r.failures);
    state.SetLabel(mode);
}

// Six mode 01 signals polled as fast as they come. Argument: the adapter
// kind (see adapter()).
void BM_PollSixSignals(benchmark::State& state) {
    FakeVehicle car(adapter(static_cast<int>(state.range(0))), {engine_ecu(LATENCY)});
    const std::vector<Pid> six = bench::six_engine_signals();
    for (auto _ : state) {
        std::string mode;
        Run r = poll(car, six, 1000.0, 5.0, &mode);
        report(state, r, mode);
        state.counters["share_of_6_per_latency"] = static_cast<double>(r.samples) / r.seconds / (6.0 / LATENCY);
    }
}
BENCHMARK(BM_PollSixSignals)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The first 20 mode 01 signals of the generic profile at 2 Hz each: 40
// reads a second asked for. `asked_share` is the share of that reached.
// Argument: the adapter kind.
void BM_GenericSession20At2Hz(benchmark::State& state) {
    Profile generic = load_profile(profiles_dir() + "/generic-obd2.json");
    std::vector<Pid> pids;
    FakeEcu ecu = engine_ecu(LATENCY);
    for (const auto& p : generic.pids) {
        if (p.mode != Mode::service01 || pids.size() == 20) continue;
        pids.push_back(bench::first_byte_signal(p.key, p.pid, static_cast<int>(p.nbytes)));
        ecu.m01[static_cast<std::uint8_t>(std::stoi(p.pid, nullptr, 16))] =
            std::vector<std::uint8_t>(static_cast<std::size_t>(p.nbytes), 0x40);
    }
    FakeVehicle car(adapter(static_cast<int>(state.range(0))), {ecu});
    for (auto _ : state) {
        std::string mode;
        Run r = poll(car, pids, 2.0, 10.0, &mode);
        report(state, r, mode);
        state.counters["asked_share"] = static_cast<double>(r.samples) / r.seconds / 40.0;
    }
}
BENCHMARK(BM_GenericSession20At2Hz)->Arg(0)->Arg(2)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// How late sample times are against the answers that carried them, and
// how often the polling thread wakes: six mode 01 signals at 2 Hz for 10 s.
// A sample's lag is its time less the moment the fake adapter began to
// write the last piece of answer before it (both on the steady clock, the
// session's clock here). Argument: the adapter kind.
void BM_StampLag(benchmark::State& state) {
    FakeVehicle car(adapter(static_cast<int>(state.range(0))), {engine_ecu(LATENCY)});
    const std::vector<Pid> six = bench::six_engine_signals();
    constexpr double SECONDS = 10.0;
    for (auto _ : state) {
        auto link = std::make_shared<ElmLink>(car.path());
        link->set_clock(steady_clock_seconds);
        link->init();
        if (!link->connect()) throw std::runtime_error("the fake vehicle did not answer");
        const std::size_t before = car.adapter().written().size();
        Profile prof;
        prof.pids = six;
        auto store = std::make_shared<TimeSeriesStore>();
        PollScheduler s(link, std::make_shared<PidRegistry>(prof), store, steady_clock_seconds);
        for (const auto& p : six) s.subscribe(p.key, 2.0);
        const auto t0 = std::chrono::steady_clock::now();
        s.start();
        std::this_thread::sleep_for(std::chrono::duration<double>(SECONDS));
        s.stop();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string mode = link->request_summary();
        link->close();

        std::vector<double> data;
        const auto written = car.adapter().written();
        for (std::size_t i = before; i < written.size(); ++i)
            if (written[i].second.find('>') == std::string::npos) data.push_back(written[i].first);
        std::vector<double> lags;
        for (const auto& p : six)
            for (const auto& smp : store->channel(p.key).series()) {
                auto after = std::upper_bound(data.begin(), data.end(), smp.t);
                if (smp.v && after != data.begin()) lags.push_back(smp.t - *(after - 1));
            }
        std::sort(lags.begin(), lags.end());
        auto at = [&](double q) { return lags.empty() ? -1.0 : 1000 * lags[static_cast<std::size_t>(q * static_cast<double>(lags.size() - 1))]; };
        state.SetIterationTime(took);
        state.counters["lag_median_ms"] = at(0.5);
        state.counters["lag_p95_ms"] = at(0.95);
        state.counters["samples"] = static_cast<double>(lags.size());
        state.counters["wakeups_per_s"] = static_cast<double>(s.wakeups()) / took;
        state.SetLabel(mode);
    }
}
BENCHMARK(BM_StampLag)->Arg(0)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
