// The poll scheduler: decides which subscribed signals to read next, reads
// them through the link, decodes them and pushes the samples into the
// store. Runs on its own thread, or tick by tick with a supplied clock.
// Due times run on a monotonic clock, so a system clock set back or forth
// never stalls or rushes polling; sample times stay wall-clock. The mode 01
// signals due in one tick go to the link together, which may ask for
// several in one request; each keeps its own failure count and parking.
// Signals that share an identifier (several on one PID) are served by one
// read per tick.
//
// A sample's time is the arrival of the answer that carried it, when the
// link tells it (on the link's clock, which must be the sample clock), else
// the time its read ended; a derived value takes its newest input's time.
//
// A signal the vehicle says it lacks (set_unsupported) is read alone, never
// in the batch of the others, at most once every UNSUPPORTED_PERIOD_S, and
// said once through the message sink ("KEY: not supported by this
// vehicle"): asking for it again and again would only slow the rest.
//
// The polling thread sleeps until the next signal is due, or until it is
// woken: a subscription change, a job, stop().
//
// A derived signal's inputs are polled while it is subscribed, whether or
// not they are subscribed themselves, at least as often as the signal; a
// derived value is computed only from input samples no older than two of
// the input's periods, and fails otherwise.
//
// One-off jobs (trouble-code reads and clears) run on the polling thread
// between polls, or at once on the caller's thread when no polling thread
// runs. When the thread ends, it fails the jobs still waiting and, when it
// ended on an error, tells the failure listener: nobody waits on a time-out
// to learn that polling is over.
//
// Link ownership: every link call the scheduler makes (a poll read or a
// one-off job) happens under the scheduler's link mutex. A polling thread
// that outlives stop()'s 2 s wait still holds the link, registry and store
// through shared ownership, and whoever uses the link after stop() (the
// controller turning fast timing off and closing it) takes lock_link()
// first, so the two never overlap; it waits for the lock a bounded time.
// Once the link is closed, the late thread's next read fails and the
// thread ends.
#pragma once

#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "acquisition/one_shot_event.hpp"
#include "acquisition/store.hpp"
#include "base/clock.hpp"
#include "base/messages.hpp"
#include "base/ordered_map.hpp"
#include "link/adapter_link.hpp"
#include "profile/registry.hpp"

namespace obdcore {

struct Sub {
    std::string key;
    double period;
    double next_due = 0.0;
    int fails = 0;
    bool active = true;
    // Subscribed by the caller; false for the input of a derived signal
    // that is polled only for it.
    bool ticked = true;
    // The last read's value (absent: it failed) and sample time; no time
    // before the first read.
    std::optional<Number> last = std::nullopt;
    std::optional<double> last_t = std::nullopt;
    // The vehicle says it lacks this signal: read alone and seldom.
    bool unsupported = false;
};

// A job for the link: its steps run one at a time, each with the link to
// itself and with polls in between.
struct OneOff {
    std::vector<std::function<std::any()>> steps;
    std::size_t next = 0;
    std::vector<std::any> results;  // one per finished step
    std::exception_ptr error;       // a step that throws ends the job
    // Runs once when the job has ended, on the thread that ended it.
    std::function<void(OneOff&)> then;
    OneShotEvent done;
};

class OneOffTimeout : public std::runtime_error {
public:
    OneOffTimeout() : std::runtime_error("one-off command timed out") {}
};

class PollScheduler {
public:
    // The longest stop() waits for the polling thread, in seconds.
    static constexpr double STOP_WAIT_S = 2.0;
    // The shortest time between two reads of a signal the vehicle lacks.
    static constexpr double UNSUPPORTED_PERIOD_S = 10.0;
    // The longest the polling thread sleeps at once, in seconds of the due
    // clock: a bound should that clock not be the real one.
    static constexpr double MAX_SLEEP_S = 1.0;

    // `clock` gives the sample times, `due_clock` the due times (and the
    // times tick() takes).
    PollScheduler(std::shared_ptr<AdapterLink> link, std::shared_ptr<const PidRegistry> reg,
                  std::shared_ptr<TimeSeriesStore> store, Clock clock = wall_clock, int dead_after = 4,
                  double revive_every = 5.0, double stop_wait = STOP_WAIT_S, Clock due_clock = steady_clock_seconds);
    ~PollScheduler();
    PollScheduler(const PollScheduler&) = delete;
    PollScheduler& operator=(const PollScheduler&) = delete;

    // Which signals the vehicle says it lacks (absent: none). Applies to the
    // subscriptions there are and to later ones.
    void set_unsupported(std::function<bool(const Pid&)> lacks);

    void set_subscriptions(const std::vector<std::pair<std::string, double>>& specs);
    void subscribe(const std::string& key, double hz);
    void unsubscribe(const std::string& key);
    // The keys the caller subscribed, in order (not the inputs polled for
    // derived signals only).
    std::vector<std::string> subscriptions() const;
    // A copy of a subscription record, an input's too, for inspection.
    std::optional<Sub> sub(const std::string& key) const;

    // Runs `fn` as a one-step job and waits for it at most `timeout`
    // seconds; a job still waiting then runs later all the same.
    std::any run_oneoff(std::function<std::any()> fn, double timeout = 8.0);
    // Queues a job and returns; its `then` reports the end. Without a
    // polling thread the job runs here and now, except after the thread
    // ended on an error: then the job fails at once with that error.
    void post(std::shared_ptr<OneOff> job);
    int tick(std::optional<double> now = std::nullopt);
    void start();
    // Tells the thread to stop, calls `interrupt` (to cut short an exchange
    // in progress), then waits for the thread at most the stop wait.
    void stop(const std::function<void()>& interrupt = {});

    // True from start() until the polling thread ends, by stop() or on an error.
    bool running() const;
    // How many times polling threads have woken up to look for work.
    std::uint64_t wakeups() const;
    // The message of the error that ended the polling thread, if one did.
    // It also goes to the message sink.
    std::optional<std::string> error() const;
    // Where the polling thread's ending error goes; set before start().
    void set_messages(std::shared_ptr<MessageSink> sink);
    // Called by the polling thread, with the message, when it ends on an
    // error. Setting another (or none) waits for a call in progress, so
    // after set_failure_listener(nullptr) returns no call comes.
    void set_failure_listener(std::function<void(const std::string&)> listener);
    // Held by anyone who uses the link outside the scheduler after stop().
    // Waits at most `seconds`; the lock returned does not own the link when
    // a read that will not end held it that long.
    std::unique_lock<std::mutex> lock_link(double seconds);

    static double period_for(double hz) { return hz > 0 ? 1.0 / hz : 0.5; }

private:
    struct Core;
    std::shared_ptr<Core> _core;
    std::optional<std::thread> _thread;
    std::shared_ptr<OneShotEvent> _thread_done;
    // The running thread's own flag: a thread that stop() gave up on keeps
    // its cleared flag and ends after its read, even once start() has
    // started the next one; its end then leaves the next one's jobs and
    // running() alone.
    std::shared_ptr<std::atomic<bool>> _keep_going;
    double _stop_wait;
};

}  // namespace obdcore
