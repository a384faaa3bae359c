// The whole window: building and showing it, and one refresh tick over the
// default profile with 15 plotted signals whose rings are full (12 minutes
// of samples), on the graph page and on the gauge page. Each tick is
// followed by the event processing that paints what it changed.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTreeWidget>
#include <cmath>
#include <memory>
#include <string>

#include <qcustomplot.h>

#include "arc_gauge.hpp"
#include "controller.hpp"
#include "gauge_grid.hpp"
#include "multi_axis_plot.hpp"
#include "main_window.hpp"
#include "profile.hpp"
#include "scheduler.hpp"

namespace {

constexpr int SIGNALS = 15;
constexpr int SAMPLES = 3600;
constexpr double SPAN_S = 720.0;  // 3600 samples at 5 Hz

// The default profile with copies of its first signals, up to 15 signals.
obdcore::Profile fifteen_signal_profile() {
    obdcore::Profile prof = obdcore::load_default();
    const std::size_t shipped = prof.pids.size();
    for (std::size_t i = 0; prof.pids.size() < SIGNALS; ++i) {
        obdcore::Pid copy = prof.pids[i % shipped];
        copy.key += "_" + std::to_string(i);
        copy.name += " (copy)";
        prof.pids.push_back(copy);
    }
    return prof;
}

std::unique_ptr<gui::MainWindow> connected_window() {
    auto w = std::make_unique<gui::MainWindow>(std::make_unique<gui::Controller>(fifteen_signal_profile()));
    w->resize(1150, 700);
    w->show();
    // Connected as the window sees it, without a polling thread: the store
    // holds full rings ending now.
    const double now = obdcore::wall_clock();
    w->ctl->connected = true;
    w->ctl->t0 = now - SPAN_S;
    int c = 0;
    for (const auto& [key, item] : w->_items) {
        for (int i = 0; i < SAMPLES; ++i) {
            const double t = now - SPAN_S + SPAN_S * i / SAMPLES;
            std::optional<obdcore::Number> v;
            if (i % 50 != 49) v = obdcore::Number(100.0 * (c + 1) * (1.0 + std::sin(t / (3.0 + c))));
            w->ctl->store->push(key, t, v);
        }
        item->setCheckState(0, Qt::Checked);
        ++c;
    }
    QCoreApplication::processEvents();
    return w;
}

struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

void tick_on_page(benchmark::State& state, int page) {
    auto w = connected_window();
    if (w->curves.size() != SIGNALS) state.SkipWithError("not every signal is plotted");
    w->_set_view(page);
    w->_tick();
    QCoreApplication::processEvents();
    // Counts the plot's redraws and the gauges' paints, to show that the
    // measured time includes the drawing.
    int replots = 0;
    QObject::connect(w->multi->glw, &QCustomPlot::afterReplot, [&] { ++replots; });
    PaintCounter paints;
    for (gui::ArcGauge* g : w->gauges->findChildren<gui::ArcGauge*>()) g->installEventFilter(&paints);
    for (auto _ : state) {
        w->_tick();
        QCoreApplication::processEvents();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["replots"] = replots / n;
    state.counters["gauge_paints"] = paints.count / n;
}

void BM_TickGraphPage15Full(benchmark::State& state) { tick_on_page(state, 0); }
void BM_TickGaugePage15Full(benchmark::State& state) { tick_on_page(state, 2); }

void BM_WindowConstructAndShow(benchmark::State& state) {
    for (auto _ : state) {
        auto w = std::make_unique<gui::MainWindow>();
        w->resize(1150, 700);
        w->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        w.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_TickGraphPage15Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickGaugePage15Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowConstructAndShow)->Unit(benchmark::kMillisecond)->Iterations(10);
