// korvane-cli log: poll signals and record them to a capture file, without a
// window, until a number of seconds has passed or Ctrl+C / SIGTERM.
#include <signal.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>

#include "capture/recorder.hpp"
#include "command.hpp"
#include "options.hpp"

namespace {

// The capture recorder, counting the rows of each key: the store keeps only
// the last 3600 samples of a channel, a long run takes many more.
struct RowCounts {
    std::mutex m;
    std::map<std::string, std::size_t> n;
};

class CountingRecorder : public obdcore::CsvRecorder {
public:
    CountingRecorder(const std::string& path, std::shared_ptr<RowCounts> counts)
        : CsvRecorder(path), _counts(std::move(counts)) {}
    void write(const std::string& key, double t, const std::optional<obdcore::Number>& v) override {
        CsvRecorder::write(key, t, v);
        std::lock_guard lk(_counts->m);
        ++_counts->n[key];
    }

private:
    std::shared_ptr<RowCounts> _counts;
};

// Waits until `seconds` have passed (forever when absent), SIGINT or SIGTERM
// arrives, or the polling thread ends on an error. The signals are blocked
// in every thread and taken here, so they never interrupt the polling
// thread in the middle of a read or a row.
void wait_for_end(const sigset_t& stop_signals, std::optional<double> seconds, const app::Session& session) {
    using clock = std::chrono::steady_clock;
    auto end = seconds ? clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(*seconds))
                       : clock::time_point::max();
    for (;;) {
        if (session.polling_error()) return;
        auto left = end - clock::now();
        if (left <= clock::duration::zero()) return;
        auto slice = std::min<clock::duration>(left, std::chrono::milliseconds(100));
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count();
        timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        if (sigtimedwait(&stop_signals, nullptr, &ts) > 0) return;
    }
}

int run_log(const std::vector<std::string>& argv) {
    cli::ArgCursor args(argv);
    cli::LinkOptions link;
    std::optional<double> seconds;
    std::optional<std::string> out;
    std::vector<std::string> keys;
    while (!args.done()) {
        if (link.take(args)) continue;
        std::string a = args.take();
        if (a == "--seconds")
            seconds = cli::parse_seconds("--seconds", args.value("--seconds"));
        else if (a == "--out")
            out = args.value("--out");
        else if (a.size() > 1 && a[0] == '-')
            throw std::runtime_error("log: unknown option " + a);
        else
            keys.push_back(a);
    }
    link.check();
    if (!out) throw std::runtime_error("log: give --out FILE");

    auto session = cli::make_session(link.profile);
    const bool from_preset = keys.empty();
    if (from_preset) {
        if (session->registry().presets.empty())
            throw std::runtime_error("log: no keys given and the profile has no presets");
        keys = session->registry().presets.at_index(0).second;
    }
    for (const auto& k : keys)
        if (!session->registry().get(k)) throw std::runtime_error("log: the profile has no signal " + k);

    cli::connect(*session, link);
    // As in the window, the first preset skips the signals the vehicle
    // lacks; keys named on the command line are polled as asked.
    if (from_preset)
        std::erase_if(keys, [&](const std::string& k) { return !session->supports(*session->registry().get(k)); });
    for (const auto& k : keys) session->subscribe(k);

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // the polling thread inherits the mask

    auto counts = std::make_shared<RowCounts>();
    session->record(std::make_unique<CountingRecorder>(*out, counts));
    session->start();
    wait_for_end(stop_signals, seconds, *session);
    auto error = session->polling_error();
    session->stop();  // ends polling, then closes the file complete

    for (const auto& k : keys) {
        auto last = session->store().latest(k);
        std::cout << k << '\t' << counts->n[k] << '\t' << (last ? last->text() : "--") << '\n';
    }
    std::cout.flush();
    // The polling thread has already written its error on standard error.
    return error ? 1 : 0;
}

cli::Register reg_log({"log",
                       "log (--mock | --port DEV [--baud N]) [--profile FILE] [--seconds S] --out FILE [KEY...]"
                       "   record signals (default: the first preset's, less those the vehicle lacks) until S seconds, Ctrl+C"
                       " or SIGTERM",
                       run_log});

}  // namespace
