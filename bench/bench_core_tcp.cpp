// Polling over a Wi-Fi adapter's socket against polling over a serial
// port: the same fake vehicle (30 ms latency, six signals per request,
// count in frames) behind a local TCP socket and behind a pseudo-terminal,
// the real link and polling thread, runs taken in turns so that the
// machine's load falls on both alike. Reports both rates (medians of the
// rounds) and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "acquisition/scheduler.hpp"
#include "fakes/fake_vehicle.hpp"
#include "first_byte_signal.hpp"
#include "link/elm_link.hpp"

using namespace obdcore;
using namespace obdcore::testing;

namespace {

constexpr double LATENCY = 0.030;

// Samples per second of six signals polled as fast as they come.
double samples_per_s(FakeVehicle& car, double seconds) {
    auto link = std::make_shared<ElmLink>(car.path(), 38400);
    link->init();
    if (!link->connect()) throw std::runtime_error("the fake vehicle did not answer");
    Profile prof;
    prof.pids = bench::six_engine_signals();
    auto store = std::make_shared<TimeSeriesStore>();
    PollScheduler s(link, std::make_shared<PidRegistry>(prof), store);
    for (const auto& p : prof.pids) s.subscribe(p.key, 1000.0);
    const auto t0 = std::chrono::steady_clock::now();
    s.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    s.stop();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::size_t samples = 0;
    for (const auto& p : prof.pids)
        for (const auto& smp : store->channel(p.key).series()) samples += smp.v.has_value();
    link->close();
    return static_cast<double>(samples) / took;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_PollTcpVsPty(benchmark::State& state) {
    FakeVehicleOptions o;
    o.closing_wait = 0.060;
    FakeVehicle pty(o, {engine_ecu(LATENCY)});
    FakeVehicle tcp(OverTcp{}, o, {engine_ecu(LATENCY)});
    for (auto _ : state) {
        std::vector<double> over_pty, over_tcp;
        for (int round = 0; round < 3; ++round) {
            over_pty.push_back(samples_per_s(pty, 3.0));
            over_tcp.push_back(samples_per_s(tcp, 3.0));
        }
        state.counters["pty_per_s"] = median(over_pty);
        state.counters["tcp_per_s"] = median(over_tcp);
        state.counters["tcp_ratio"] = median(over_tcp) / median(over_pty);
    }
}
BENCHMARK(BM_PollTcpVsPty)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
