// One live redraw of the graph: every plotted signal's ring copied out of
// the store, cut to the 60-second window, handed to its curve, and the plot
// drawn once. The refresh runs every 100 ms, so this must stay well below;
// with 12 curves of 9 units (more units than axes: some drawn in % of
// their range) it must fit in a frame (16 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <qcustomplot.h>

#include "acquisition/store.hpp"
#include "plot/curve_colors.hpp"
#include "plot/multi_axis_plot.hpp"

namespace {

constexpr int CURVES = 15;
constexpr int SAMPLES = 3600;
constexpr double WINDOW_S = 60.0;

const char* colour(int c) { return plot::CURVE_COLORS[static_cast<std::size_t>(c) % plot::CURVE_COLORS.size()]; }

// Full rings of `span_s` seconds each, one failed read in fifty.
void fill(obdcore::TimeSeriesStore& store, double span_s, int curves = CURVES) {
    for (int c = 0; c < curves; ++c) {
        const std::string key = "S" + std::to_string(c);
        for (int i = 0; i < SAMPLES; ++i) {
            const double t = span_s * i / SAMPLES;
            std::optional<obdcore::Number> v;
            if (i % 50 != 49) v = obdcore::Number(100.0 * (c + 1) * (1.0 + std::sin(t / (3.0 + c))));
            store.push(key, t, v);
        }
    }
}

// `curves` signals of `units` units (signal c in unit c % units, its
// range 0 to 200 (c + 1)).
void redraw(benchmark::State& state, double span_s, int curves = CURVES, int units = 1) {
    obdcore::TimeSeriesStore store;
    fill(store, span_s, curves);
    plot::MultiAxisPlot plot;
    plot.resize(900, 620);
    plot.show();
    for (int c = 0; c < curves; ++c) {
        const std::string key = "S" + std::to_string(c);
        const std::string unit = "u" + std::to_string(c % units);
        plot.add_curve(key, key + " (" + unit + ")", unit, colour(c), plot::ValueRange{0.0, 200.0 * (c + 1)});
    }
    const double since = std::max(0.0, span_s - WINDOW_S);
    std::size_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (int c = 0; c < curves; ++c) {
            const std::string key = "S" + std::to_string(c);
            std::vector<double> xs, ys;
            for (const auto& s : store.channel(key).series(since)) {
                if (!s.v) continue;
                xs.push_back(s.t);
                ys.push_back(s.v->to_double());
            }
            points += xs.size();
            plot.set_data(key, xs, ys);
        }
        plot.canvas->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["axes"] = static_cast<double>(1 + plot.right_axes().size());
}

// Twelve minutes of samples, of which the last minute is drawn: the live case.
void BM_LiveRedraw15x3600(benchmark::State& state) { redraw(state, 720.0); }
// All 3600 samples of every curve inside the window: the most a redraw draws.
void BM_RedrawAllInWindow15x3600(benchmark::State& state) { redraw(state, WINDOW_S); }

// Twelve curves of nine units, all 3600 samples of each inside the window.
void BM_Redraw12Curves9Units3600(benchmark::State& state) { redraw(state, WINDOW_S, 12, 9); }

BENCHMARK(BM_LiveRedraw15x3600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawAllInWindow15x3600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redraw12Curves9Units3600)->Unit(benchmark::kMillisecond);

}  // namespace
