#include "acquisition/scheduler.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace obdcore {

// Everything the polling thread touches lives here, held by shared
// ownership, so a thread that outlives stop() (or the scheduler object)
// never reads freed memory.
struct PollScheduler::Core {
    std::shared_ptr<AdapterLink> link;
    std::shared_ptr<const PidRegistry> reg;
    std::shared_ptr<TimeSeriesStore> store;
    Clock clock;      // sample times
    Clock due_clock;  // due times
    int dead_after;
    double revive_every;

    mutable std::mutex lock;  // guards subs and lacks
    OrderedMap<std::string, std::shared_ptr<Sub>> subs;
    std::function<bool(const Pid&)> lacks;
    double last_revive = 0.0;  // polling thread only
    std::set<std::string> said_unsupported;  // polling thread only

    // The polling thread's sleep: it waits on `wake_cv` until the next due
    // time or until `woken` is set.
    std::mutex wake_lock;
    std::condition_variable wake_cv;
    bool woken = false;
    std::atomic<std::uint64_t> wakeups{0};

    std::mutex oneoff_lock;  // guards oneoffs and owner
    std::deque<std::shared_ptr<OneOff>> oneoffs;
    // The stop flag of the polling thread the job queue belongs to; null
    // while none lives. A thread that stop() gave up on and that ends after
    // start() began the next one finds another owner here and leaves the
    // queue, and the running flag, to that one.
    std::shared_ptr<std::atomic<bool>> owner;

    std::mutex link_lock;
    std::atomic<bool> running{false};

    mutable std::mutex error_lock;  // guards error and messages
    std::optional<std::string> error;
    std::shared_ptr<MessageSink> messages = drop_messages();

    std::mutex listener_lock;
    std::function<void(const std::string&)> failure_listener;

    bool is_derived(const std::string& key) const {
        const Pid* p = reg->get(key);
        return p && p->mode == Mode::derived;
    }

    // How many derived signals deep a signal's inputs go: 0 when it is read
    // from the vehicle or computed from such signals only.
    int derived_depth(const std::string& key, int guard = 0) const {
        const Pid* p = reg->get(key);
        if (!p || p->mode != Mode::derived || guard > 32) return 0;
        int depth = 0;
        for (const auto& dep : p->deps)
            if (is_derived(dep)) depth = std::max(depth, 1 + derived_depth(dep, guard + 1));
        return depth;
    }

    // The inputs the ticked derived signals need, with the period each is
    // polled at: its own rate, or the signal's when that is faster. Inputs
    // of inputs too.
    OrderedMap<std::string, double> wanted_inputs() const {
        OrderedMap<std::string, double> wanted;
        std::function<void(const Pid&, double, int)> visit = [&](const Pid& p, double period, int depth) {
            if (depth > 32) return;  // the profile refuses cycles; a bound all the same
            for (const auto& dep : p.deps) {
                const Pid* d = reg->get(dep);
                if (!d) continue;  // nothing to poll: the signal fails for want of it
                const double want = std::min(PollScheduler::period_for(d->poll_hz()), period);
                if (double* w = wanted.find(dep))
                    *w = std::min(*w, want);
                else
                    wanted.set(dep, want);
                if (d->mode == Mode::derived) visit(*d, want, depth + 1);
            }
        };
        for (const auto& [key, s] : subs)
            if (s->ticked)
                if (const Pid* p = reg->get(key); p && p->mode == Mode::derived) visit(*p, s->period, 0);
        return wanted;
    }

    // Brings the inputs polled for derived signals in line with the ticked
    // ones; an input that stays keeps its record. Under `lock`.
    void update_inputs() {
        const auto wanted = wanted_inputs();
        OrderedMap<std::string, std::shared_ptr<Sub>> next;
        for (auto& [key, s] : subs) {
            if (s->ticked) {
                next.set(key, s);
            } else if (const double* period = wanted.find(key)) {
                s->period = *period;
                next.set(key, s);
            }
        }
        for (const auto& [key, period] : wanted)
            if (!next.contains(key)) {
                auto input = std::make_shared<Sub>(Sub{key, period});
                input->ticked = false;
                next.set(key, std::move(input));
            }
        subs = std::move(next);
        for (auto& [key, s] : subs) mark(*s);
    }

    // A value and its sample time.
    struct Timed {
        std::optional<Number> v;
        double t = 0.0;
    };
    using Frame = OrderedMap<std::string, Timed>;

    // Marks a record as the vehicle says; under `lock`.
    void mark(Sub& s) const {
        const Pid* p = reg->get(s.key);
        s.unsupported = lacks && p && p->mode != Mode::derived && lacks(*p);
    }

    // Wakes the polling thread from its sleep.
    void wake() {
        {
            std::lock_guard lk(wake_lock);
            woken = true;
        }
        wake_cv.notify_all();
    }

    // An input's value for a derived signal: this tick's when it was read
    // in this tick, else its last one while no older than two of its
    // periods.
    std::optional<Timed> input(const std::string& key, const Frame& frame_vals, double now) const {
        if (const auto* fv = frame_vals.find(key)) return *fv;
        std::lock_guard lk(lock);
        const auto* s = subs.find(key);
        if (!s || !(*s)->last_t || now - *(*s)->last_t > 2 * (*s)->period) return std::nullopt;
        return Timed{(*s)->last, *(*s)->last_t};
    }

    static void finish(OneOff& job) {
        if (job.then) job.then(job);
        job.done.set();
    }

    // Runs one step of each job queued when it starts; a job with steps
    // left goes back to the queue, so polls run between its steps.
    void drain_oneoffs() {
        std::deque<std::shared_ptr<OneOff>> batch;
        {
            std::lock_guard lk(oneoff_lock);
            batch.swap(oneoffs);
        }
        for (auto& job : batch) {
            try {
                std::lock_guard lk(link_lock);
                job->results.push_back(job->steps.at(job->next)());
            } catch (...) {
                job->error = std::current_exception();
            }
            ++job->next;
            if (job->error || job->next >= job->steps.size()) {
                finish(*job);
            } else {
                {
                    std::lock_guard lk(oneoff_lock);
                    oneoffs.push_back(std::move(job));
                }
                wake();  // its next step runs without a sleep first
            }
        }
    }

    std::exception_ptr stopped_error() const {
        std::lock_guard lk(error_lock);
        if (error) return std::make_exception_ptr(std::runtime_error("Polling stopped: " + *error));
        return std::make_exception_ptr(Cancelled());
    }

    static std::optional<Number> decode_bytes(const Pid& p, const std::optional<Bytes>& raw) {
        if (!raw || raw->empty() || !p.decode) return std::nullopt;
        std::vector<Number> vals(raw->begin(), raw->end());
        return p.decode(vals);
    }

    // The identifier a read asks for: signals with the same one share a
    // read in a tick.
    static std::string identifier(const Pid& p) { return (p.mode == Mode::service01 ? "01" : "22") + p.pid; }

    // The bytes of a signal of `nbytes` from a read that may have asked for
    // more, for another signal on the same identifier.
    static std::optional<Bytes> own_bytes(const Pid& p, const std::optional<Bytes>& raw, int asked) {
        if (!raw || p.mode != Mode::service01 || asked <= p.nbytes) return raw;
        if (raw->size() < static_cast<std::size_t>(p.nbytes)) return std::nullopt;
        return Bytes(raw->begin(), raw->begin() + static_cast<std::ptrdiff_t>(p.nbytes));
    }

    // One read of a mode 01 or mode 22 identifier, a mode 01 one alone;
    // its time is the answer's arrival when the link tells it.
    Reading read_one(const Pid& p, int nbytes) {
        std::lock_guard lk(link_lock);
        if (p.mode == Mode::service01) {
            auto got = link->read_m01_many({{p.pid, nbytes}});
            return got.empty() ? Reading{} : std::move(got.front());
        }
        return {link->read_m22(p.pid), 0.0};
    }

    Timed derive(const Pid& p, const Frame& frame_vals) {
        const double now = clock();
        std::vector<Number> inputs;
        inputs.reserve(p.deps.size());
        double newest = 0.0;
        for (const auto& dep : p.deps) {
            auto in = input(dep, frame_vals, now);
            if (!in || !in->v) return {std::nullopt, now};
            inputs.push_back(*in->v);
            newest = std::max(newest, in->t);
        }
        const double t = newest > 0.0 ? newest : now;
        if (!p.decode) return {std::nullopt, t};
        return {p.decode(inputs), t};
    }

    // Reads the due mode 01 signals the vehicle has (not `lacking`) in one call, each PID
    // once with the most bytes any of its signals takes, into `got` by
    // identifier, with the number of bytes asked in `asked`.
    void read_m01_together(const std::vector<std::shared_ptr<Sub>>& due, const std::set<const Sub*>& lacking,
                           std::map<std::string, Reading>& got, std::map<std::string, int>& asked) {
        std::vector<M01Request> requests;
        std::vector<std::string> ids;
        for (const auto& s : due) {
            const Pid* p = reg->get(s->key);
            if (!p || p->mode != Mode::service01 || lacking.count(s.get())) continue;
            const std::string id = identifier(*p);
            const auto at = std::find(ids.begin(), ids.end(), id);
            const int n = static_cast<int>(p->nbytes);
            if (at == ids.end()) {
                ids.push_back(id);
                requests.push_back({p->pid, n});
            } else {
                auto& r = requests[static_cast<std::size_t>(at - ids.begin())];
                r.nbytes = std::max(r.nbytes, n);
            }
        }
        if (requests.empty()) return;
        std::vector<Reading> raw;
        {
            std::lock_guard lk(link_lock);
            raw = link->read_m01_many(requests);
        }
        raw.resize(requests.size());  // a link that answered fewer failed the rest
        for (std::size_t i = 0; i < ids.size(); ++i) {
            asked[ids[i]] = requests[i].nbytes;
            got[ids[i]] = std::move(raw[i]);
        }
    }

    int tick(std::optional<double> supplied, const std::atomic<bool>* keep_going = nullptr) {
        drain_oneoffs();
        const double now = supplied ? *supplied : due_clock();

        std::vector<std::shared_ptr<Sub>> due;
        std::set<const Sub*> lacking, lacking_named;
        {
            std::lock_guard lk(lock);
            if (now - last_revive >= revive_every) {
                for (auto& [k, s] : subs)
                    if (!s->active) {
                        s->active = true;
                        s->fails = 0;
                    }
                last_revive = now;
            }
            for (auto& [k, s] : subs)
                if (s->active && now >= s->next_due) {
                    due.push_back(s);
                    // The controlling thread may change these flags; this
                    // tick goes by their values now.
                    if (s->unsupported) lacking.insert(s.get());
                    if (s->unsupported && s->ticked) lacking_named.insert(s.get());
                }
        }
        std::stable_sort(due.begin(), due.end(),
                         [](const auto& a, const auto& b) { return a->next_due < b->next_due; });
        auto derived = std::stable_partition(due.begin(), due.end(), [this](const auto& s) { return !is_derived(s->key); });
        // A derived signal after the derived signals it is computed from.
        std::stable_sort(derived, due.end(),
                         [this](const auto& a, const auto& b) { return derived_depth(a->key) < derived_depth(b->key); });

        Frame frame_vals;
        auto record = [&](const std::shared_ptr<Sub>& s, const std::optional<Number>& v, double t) {
            frame_vals.set(s->key, Timed{v, t});
            store->push(s->key, t, v);
            // Only this thread changes a record's fields; the lock is for
            // readers of sub() on the controlling thread.
            std::lock_guard lk(lock);
            s->last = v;
            s->last_t = t;
            s->next_due = now + (lacking.count(s.get()) ? std::max(s->period, PollScheduler::UNSUPPORTED_PERIOD_S) : s->period);
            if (!v) {
                if (++s->fails >= dead_after) s->active = false;
            } else {
                s->fails = 0;
            }
        };
        // This tick's reads by identifier: a signal that shares one with a
        // signal read before it takes that read.
        std::map<std::string, Reading> got;
        std::map<std::string, int> asked;
        std::optional<Timed> volts;  // the voltage holds no bytes: kept apart
        bool m01_read = false;
        for (const auto& s : due) {
            if (keep_going && !keep_going->load()) break;  // stopped: the rest stays due
            const Pid* p = reg->get(s->key);
            if (!p) {
                std::lock_guard lk(lock);
                s->next_due = now + s->period;  // nothing to read; not due again at once
                continue;
            }
            if (p->mode == Mode::derived) {
                const Timed d = derive(*p, frame_vals);
                record(s, d.v, d.t);
                continue;
            }
            if (p->mode == Mode::service01 && !lacking.count(s.get()) && !m01_read) {
                // The first due mode 01 signal takes all of them along.
                read_m01_together(due, lacking, got, asked);
                m01_read = true;
            }
            const std::string id = identifier(*p);
            if (p->mode == Mode::atrv) {
                if (!volts) {
                    std::optional<double> v;
                    {
                        std::lock_guard lk(link_lock);
                        v = link->read_atrv();
                    }
                    volts = Timed{v ? std::optional<Number>(Number(*v)) : std::nullopt, clock()};
                }
                record(s, volts->v, volts->t);
                continue;
            }
            auto it = got.find(id);
            if (it == got.end()) {
                Reading r = read_one(*p, static_cast<int>(p->nbytes));
                asked[id] = static_cast<int>(p->nbytes);
                it = got.emplace(id, std::move(r)).first;
            }
            const Reading& r = it->second;
            const double t = r.bytes && r.arrival > 0.0 ? r.arrival : clock();
            record(s, decode_bytes(*p, own_bytes(*p, r.bytes, asked[id])), t);
            if (lacking_named.count(s.get()) && said_unsupported.insert(s->key).second) {
                std::lock_guard lk(error_lock);
                messages->message(MessageLevel::warning, s->key + ": not supported by this vehicle (read once every " +
                                                             std::to_string(static_cast<int>(PollScheduler::UNSUPPORTED_PERIOD_S)) +
                                                             " s)");
            }
        }
        return static_cast<int>(due.size());
    }

    // When the polling thread must next look at the signals, on the due
    // clock: the first due time, or the next revival of parked signals.
    double next_wake() const {
        double next = std::numeric_limits<double>::infinity();
        std::lock_guard lk(lock);
        for (const auto& [k, s] : subs) {
            if (s->active)
                next = std::min(next, s->next_due);
            else
                next = std::min(next, last_revive + revive_every);
        }
        return next;
    }

    // Sleeps until the next due time or a wake-up, at most MAX_SLEEP_S.
    void sleep(const std::atomic<bool>& keep_going) {
        std::unique_lock lk(wake_lock);
        if (!woken) {
            const double left = std::min(next_wake() - due_clock(), PollScheduler::MAX_SLEEP_S);
            if (left > 0.0)
                wake_cv.wait_for(lk, std::chrono::duration<double>(left), [&] { return woken || !keep_going.load(); });
        }
        woken = false;
    }

    void loop(const std::shared_ptr<std::atomic<bool>>& keep_going) {
        std::optional<std::string> failure;
        try {
            while (keep_going->load()) {
                ++wakeups;
                tick(std::nullopt, keep_going.get());
                sleep(*keep_going);
            }
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown error in the polling thread";
        }
        // An exchange that a stop cut short is the stop, not a failure.
        if (!keep_going->load()) failure.reset();
        if (failure) {
            std::lock_guard lk(error_lock);
            error = failure;
            messages->message(MessageLevel::error, *failure);
        }
        std::deque<std::shared_ptr<OneOff>> left;
        {
            std::lock_guard lk(oneoff_lock);
            if (owner != keep_going) return;  // a later start() owns the queue now
            owner.reset();
            running.store(false);
            left.swap(oneoffs);
        }
        // Nothing queues for this thread any more; what still waits fails now.
        const auto why = stopped_error();
        for (auto& job : left) {
            job->error = why;
            finish(*job);
        }
        if (failure) {
            std::lock_guard lk(listener_lock);
            if (failure_listener) failure_listener(*failure);
        }
    }
};

PollScheduler::PollScheduler(std::shared_ptr<AdapterLink> link, std::shared_ptr<const PidRegistry> reg,
                             std::shared_ptr<TimeSeriesStore> store, Clock clock, int dead_after,
                             double revive_every, double stop_wait, Clock due_clock)
    : _core(std::make_shared<Core>()), _stop_wait(stop_wait) {
    _core->link = std::move(link);
    _core->reg = std::move(reg);
    _core->store = std::move(store);
    _core->clock = clock ? std::move(clock) : Clock(wall_clock);
    _core->due_clock = due_clock ? std::move(due_clock) : Clock(steady_clock_seconds);
    _core->dead_after = dead_after;
    _core->revive_every = revive_every;
}

PollScheduler::~PollScheduler() { stop(); }

void PollScheduler::set_unsupported(std::function<bool(const Pid&)> lacks) {
    {
        std::lock_guard lk(_core->lock);
        _core->lacks = std::move(lacks);
        for (auto& [key, s] : _core->subs) _core->mark(*s);
    }
    _core->wake();
}

void PollScheduler::set_subscriptions(const std::vector<std::pair<std::string, double>>& specs) {
    OrderedMap<std::string, std::shared_ptr<Sub>> fresh;
    for (const auto& [key, hz] : specs) fresh.set(key, std::make_shared<Sub>(Sub{key, period_for(hz)}));
    {
        std::lock_guard lk(_core->lock);
        _core->subs = std::move(fresh);
        _core->update_inputs();
    }
    _core->wake();
}

void PollScheduler::subscribe(const std::string& key, double hz) {
    auto s = std::make_shared<Sub>(Sub{key, period_for(hz)});
    {
        std::lock_guard lk(_core->lock);
        if (auto* input = _core->subs.find(key); input && !(*input)->ticked) {
            // Polled for a derived signal until now: its last value stays.
            s->last = (*input)->last;
            s->last_t = (*input)->last_t;
        }
        _core->subs.set(key, std::move(s));
        _core->update_inputs();
    }
    _core->wake();
}

void PollScheduler::unsubscribe(const std::string& key) {
    {
        std::lock_guard lk(_core->lock);
        if (auto* s = _core->subs.find(key)) (*s)->ticked = false;
        _core->update_inputs();
    }
    _core->wake();
}

std::vector<std::string> PollScheduler::subscriptions() const {
    std::lock_guard lk(_core->lock);
    std::vector<std::string> out;
    for (const auto& [key, s] : _core->subs)
        if (s->ticked) out.push_back(key);
    return out;
}

std::optional<Sub> PollScheduler::sub(const std::string& key) const {
    std::lock_guard lk(_core->lock);
    const auto* s = _core->subs.find(key);
    if (!s) return std::nullopt;
    return **s;
}

std::any PollScheduler::run_oneoff(std::function<std::any()> fn, double timeout) {
    auto job = std::make_shared<OneOff>();
    job->steps.push_back(std::move(fn));
    post(job);
    if (!job->done.wait_for(timeout)) throw OneOffTimeout();
    if (job->error) std::rethrow_exception(job->error);
    return job->results.back();
}

void PollScheduler::post(std::shared_ptr<OneOff> job) {
    if (job->steps.empty()) {
        Core::finish(*job);
        return;
    }
    {
        std::unique_lock lk(_core->oneoff_lock);
        if (_core->owner) {
            _core->oneoffs.push_back(std::move(job));
            lk.unlock();
            _core->wake();
            return;
        }
    }
    if (error()) {
        job->error = _core->stopped_error();
        Core::finish(*job);
        return;
    }
    // No polling thread: the job's steps run here, one after another.
    {
        std::lock_guard lk(_core->oneoff_lock);
        _core->oneoffs.push_back(job);
    }
    while (!job->done.is_set()) _core->drain_oneoffs();
}

int PollScheduler::tick(std::optional<double> now) { return _core->tick(now); }

void PollScheduler::start() {
    if (_core->running.exchange(true)) return;
    if (_thread) {  // a thread left over from a stop that gave up waiting
        _thread->detach();
        _thread.reset();
    }
    auto done = std::make_shared<OneShotEvent>();
    auto keep_going = std::make_shared<std::atomic<bool>>(true);
    {
        std::lock_guard lk(_core->oneoff_lock);
        _core->owner = keep_going;
    }
    _thread_done = done;
    _keep_going = keep_going;
    _thread.emplace([core = _core, done, keep_going] {
        core->loop(keep_going);
        done->set();
    });
}

void PollScheduler::stop(const std::function<void()>& interrupt) {
    _core->running.store(false);
    if (_keep_going) _keep_going->store(false);
    if (!_thread) return;
    _core->wake();
    if (interrupt) interrupt();
    if (_thread_done->wait_for(_stop_wait))
        _thread->join();
    else
        _thread->detach();  // it holds the core; lock_link() keeps it off the link
    _thread.reset();
}

bool PollScheduler::running() const { return _core->running.load(); }

std::uint64_t PollScheduler::wakeups() const { return _core->wakeups.load(); }

std::optional<std::string> PollScheduler::error() const {
    std::lock_guard lk(_core->error_lock);
    return _core->error;
}

void PollScheduler::set_messages(std::shared_ptr<MessageSink> sink) {
    std::lock_guard lk(_core->error_lock);
    _core->messages = sink ? std::move(sink) : drop_messages();
}

void PollScheduler::set_failure_listener(std::function<void(const std::string&)> listener) {
    std::lock_guard lk(_core->listener_lock);
    _core->failure_listener = std::move(listener);
}

std::unique_lock<std::mutex> PollScheduler::lock_link(double seconds) {
    // Tried in short steps rather than with a timed mutex, whose timed wait
    // the thread checkers of the tests do not follow.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                               std::chrono::duration<double>(std::max(0.0, seconds)));
    for (;;) {
        std::unique_lock lk(_core->link_lock, std::try_to_lock);
        if (lk.owns_lock() || std::chrono::steady_clock::now() >= until) return lk;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace obdcore
