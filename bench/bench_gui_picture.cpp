// A picture of a wide capture, as korvane-cli plot draws it (without the
// process start): N signals of 2000 samples each, every one its own curve,
// saved to a 1280 x 720 PNG. The time per curve must stay flat as N grows:
// drawing is linear in the number of curves, up to the 64 a picture takes.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QString>

#include <cmath>
#include <string>

#include "capture/review.hpp"
#include "plot/capture_picture.hpp"
#include "profile/profile.hpp"
#include "profile/registry.hpp"

namespace {

constexpr int SAMPLES = 2000;

void BM_CapturePicture(benchmark::State& state) {
    const int curves = static_cast<int>(state.range(0));
    obdcore::ReviewBuilder b;
    std::vector<std::string> keys;
    for (int c = 0; c < curves; ++c) keys.push_back("K" + std::to_string(c));
    for (int i = 0; i < SAMPLES; ++i)
        for (int c = 0; c < curves; ++c) b.add(keys[c], 1700000000.0 + i * 0.5, 100.0 * c + std::sin(i / (20.0 + c)));
    const obdcore::ReviewCapture capture = b.finish();
    const obdcore::PidRegistry registry{obdcore::Profile{}};
    plot::PictureOptions opts;
    opts.keys = keys;  // keys the profile lacks: drawn under their key
    opts.profile_name = "Bench";
    const QString out = QDir::temp().filePath("korvane-bench-picture.png");
    for (auto _ : state) {
        if (auto err = plot::save_capture_picture(capture, registry, opts, out)) state.SkipWithError(err->c_str());
    }
    state.counters["curves"] = curves;
}

BENCHMARK(BM_CapturePicture)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
