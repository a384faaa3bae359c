// korvane-cli log: poll signals and record them to a capture file, without a
// window, until a number of seconds has passed or Ctrl+C / SIGTERM.
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include "app/number_text.hpp"
#include "base/escape.hpp"
#include "base/output_file.hpp"
#include "capture/recorder.hpp"
#include "command.hpp"
#include "interrupt.hpp"
#include "options.hpp"

namespace {

// The capture recorder, counting the rows of each key and keeping its last
// value read: the store keeps only the last 3600 samples of a channel, a
// long run takes many more, and its latest sample may be a failed read.
struct RowCounts {
    std::mutex m;
    std::map<std::string, std::size_t> n;
    std::map<std::string, std::string> last;
};

class CountingRecorder : public obdcore::CsvRecorder {
public:
    CountingRecorder(const std::string& path, std::shared_ptr<RowCounts> counts)
        : CsvRecorder(path), _counts(std::move(counts)) {}
    void write(const std::string& key, double t, const std::optional<obdcore::Number>& v) override {
        CsvRecorder::write(key, t, v);
        std::lock_guard lk(_counts->m);
        ++_counts->n[key];
        if (v) _counts->last[key] = v->text();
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

// Before anything is connected: an existing file is kept unless --force
// says otherwise, and only a regular file is ever written over (a FIFO
// with no reader would hold the program, a device would take the rows).
void check_output(const std::string& path, bool force) {
    if (auto refusal = obdcore::output_refusal(path))
        throw std::runtime_error("log: cannot write " + path + ": " + *refusal);
    struct stat st {};
    if (!force && ::stat(path.c_str(), &st) == 0)
        throw std::runtime_error("log: " + path + " already exists (give --force to replace it)");
}

int run_log(const std::vector<std::string>& argv) {
    cli::ArgCursor args(argv);
    cli::LinkOptions link;
    std::optional<double> seconds;
    std::optional<std::string> out;
    bool force = false;
    std::vector<std::string> keys;
    while (!args.done()) {
        if (link.take(args)) continue;
        std::string a = args.take();
        if (a == "--seconds")
            seconds = app::parse_seconds("--seconds", args.value("--seconds"));
        else if (a == "--out")
            out = args.value("--out");
        else if (a == "--force")
            force = true;
        else if (a.size() > 1 && a[0] == '-')
            throw std::runtime_error("log: unknown option " + a);
        else
            keys.push_back(a);
    }
    link.check();
    if (!out) throw std::runtime_error("log: give --out FILE");
    check_output(*out, force);

    auto session = cli::make_session(link.profile);
    const bool from_preset = keys.empty();
    if (from_preset) {
        if (session->registry().presets.empty())
            throw std::runtime_error("log: no keys given and the profile has no presets");
        keys = session->registry().presets.at_index(0).second;
    }
    for (const auto& k : keys)
        if (!session->registry().get(k)) throw std::runtime_error("log: the profile has no signal " + k);

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    {
        // Ctrl+C cancels the connect; once it is made, the signals end the
        // recording instead, taken by wait_for_end.
        cli::CancelOnInterrupt cancel(*session);
        cli::connect(*session, link, true);
        pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // the polling thread inherits the mask
        if (cli::interrupted()) throw obdcore::Cancelled();
    }
    // As in the window, the first preset skips the signals the vehicle
    // lacks; keys named on the command line are polled as asked, those the
    // vehicle lacks seldom, and marked in the summary.
    const auto lacks = [&](const std::string& k) { return !session->supports(*session->registry().get(k)); };
    if (from_preset) std::erase_if(keys, lacks);
    std::set<std::string> lacking;  // known only while connected
    for (const auto& k : keys)
        if (lacks(k)) lacking.insert(k);
    for (const auto& k : keys) session->subscribe(k);

    // Opened once connected, so a failed connect leaves no empty capture
    // behind; the open never waits (only a regular file is taken).
    auto counts = std::make_shared<RowCounts>();
    session->captures().record(std::make_unique<CountingRecorder>(*out, counts));
    session->start();
    wait_for_end(stop_signals, seconds, *session);
    // From here a second Ctrl+C or SIGTERM ends the program at once, should
    // the wind-down hang; every row on disk is already complete.
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    auto error = session->polling_error();
    session->stop();  // ends polling, then closes the file complete

    // Each key with its rows and the last value read ("--" when no read
    // gave one).
    for (const auto& k : keys) {
        auto last = counts->last.find(k);
        std::cout << obdcore::escape_text(k) << '\t' << counts->n[k] << '\t'
                  << (last != counts->last.end() ? last->second : "--");
        if (lacking.count(k)) std::cout << "\tnot supported by this vehicle";
        std::cout << '\n';
    }
    std::cout.flush();
    // The polling thread's error, with what it ended; the message sink
    // leaves it to this line. It may quote the adapter.
    if (error) std::cerr << obdcore::escape_text("Polling stopped: " + *error) << std::endl;
    return error ? 1 : 0;
}

cli::Register reg_log({"log",
                       "log (--mock | --port DEV [--baud auto|N]) [--profile FILE] [--seconds S] --out FILE [--force] [KEY...]"
                       "   record signals (default: the first preset's, less those the vehicle lacks) until S seconds,"
                       " Ctrl+C or SIGTERM; an existing FILE is replaced only with --force",
                       run_log});

}  // namespace
