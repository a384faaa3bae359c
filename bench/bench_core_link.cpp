// The link's own cost on the wire: read_m22 round trips through ElmLink
// against a bare write/read-to-prompt loop on the same pseudo-terminal, with
// an adapter that answers at once and with one that waits 30 ms like a
// vehicle does.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "../tests/obdcore/fake_adapter.hpp"
#include "link.hpp"

using namespace obdcore;
using obdcore::testing::FakeAdapter;
using obdcore::testing::Reply;

namespace {

Reply m22_answer(double delay) { return Reply::raw("62144603B3\r\r>", delay); }

void BM_LinkReadM22(benchmark::State& state) {
    FakeAdapter fake;
    fake.on("221446", m22_answer(state.range(0) / 1000.0));
    ElmLink link(fake.path());
    for (auto _ : state) {
        auto b = link.read_m22("1446");
        if (!b || b->size() != 2) state.SkipWithError("no answer");
        benchmark::DoNotOptimize(b);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same request written and read to the prompt with nothing else.
void BM_BareRoundTrip(benchmark::State& state) {
    FakeAdapter fake;
    fake.on("221446", m22_answer(state.range(0) / 1000.0));
    SerialPort port;
    port.open(fake.path(), 38400, 0.2);
    for (auto _ : state) {
        port.write("221446\r");
        for (;;) {
            Bytes b = port.read(256);
            if (std::find(b.begin(), b.end(), '>') != b.end()) break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LinkReadM22)->Arg(0)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareRoundTrip)->Arg(0)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LinkReadM22)->Arg(30)->UseRealTime()->Iterations(100);
BENCHMARK(BM_BareRoundTrip)->Arg(30)->UseRealTime()->Iterations(100);

}  // namespace
