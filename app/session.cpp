#include "app/session.hpp"

#include <charconv>
#include <stdexcept>
#include <utility>

#include "base/clock.hpp"
#include "link/elm_link.hpp"
#include "link/mock.hpp"
#include "profile/files.hpp"

namespace app {

namespace {

// The longest a stop waits for a read that outlived the polling thread's
// stop to let go of the link.
constexpr double LINK_LOCK_WAIT_S = 0.5;

// Opens the port only: the session prepares the adapter, with its cancel
// flag and progress in place.
std::shared_ptr<obdcore::AdapterLink> open_elm(const std::optional<std::string>& port, int baud) {
    return std::make_shared<obdcore::ElmLink>(port, baud);
}

}  // namespace

std::optional<int> mode01_pid(const obdcore::Pid& p) {
    if (p.mode != obdcore::Mode::service01 || p.pid.size() != 2) return std::nullopt;
    const char* end = p.pid.data() + p.pid.size();
    unsigned n = 0;
    const auto [ptr, ec] = std::from_chars(p.pid.data(), end, n, 16);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return static_cast<int>(n);
}

namespace {

// The vehicle's supported mode 01 PIDs, read at connect. A read that fails
// leaves them unknown, which hides nothing; a cancel still ends the connect.
std::optional<obdcore::PidSet> supported_or_unknown(obdcore::AdapterLink& link) {
    try {
        return obdcore::read_supported_pids(link);
    } catch (const obdcore::Cancelled&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

struct Session::Attempt {
    ConnectRequest request;
    std::shared_ptr<obdcore::AdapterLink> link;
    bool answered = false;
    std::optional<obdcore::PidSet> supported;
    std::exception_ptr error;
    obdcore::OneShotEvent finished;
};

Session::Session(obdcore::Clock clock) : Session(obdcore::load_default(), std::move(clock)) {}

Session::Session(obdcore::Profile profile, obdcore::Clock clock)
    : _profile(std::move(profile)),
      _reg(std::make_shared<const obdcore::PidRegistry>(_profile)),
      _dtcdb(std::make_shared<const obdcore::DtcDatabase>(_profile)),
      _make_link(open_elm),
      _clock(clock ? std::move(clock) : obdcore::Clock(obdcore::wall_clock)),
      _captures(_clock, [this] { return is_connected(); }) {}

Session::~Session() {
    try {
        stop();
    } catch (...) {
        // Tearing down: the recorder and the link are closed as far as they can be.
    }
}

void Session::load_profile(const std::string& path) {
    // Build everything first, so a failure leaves the active profile whole.
    obdcore::Profile p = obdcore::load_profile(path);
    auto reg = std::make_shared<const obdcore::PidRegistry>(p);
    auto db = std::make_shared<const obdcore::DtcDatabase>(p);
    _profile = std::move(p);
    _reg = std::move(reg);
    _dtcdb = std::move(db);
}

State Session::state() const {
    // The polling thread reports its end through the scheduler; the state
    // follows it from the moment it is asked.
    if (_state == State::polling && _sched && _sched->error()) return State::polling_failed;
    return _state;
}

bool Session::is_connected() const {
    const State s = state();
    return s == State::connected || s == State::polling || s == State::polling_failed;
}

std::optional<std::string> Session::polling_error() const { return _sched ? _sched->error() : std::nullopt; }

std::string Session::status_text() const {
    if (!_connection) return {};
    std::string adapter = _connection->mock ? "MOCK" : "ELM327";
    if (_connection->baud) adapter += " at " + std::to_string(*_connection->baud) + " baud";
    if (!_connection->vehicle_answered && !_connection->vehicle_reply.empty())
        return "The vehicle did not answer (" + _connection->vehicle_reply + ") \u2014 is the ignition on?  (" + adapter +
               ")";
    if (!_connection->vehicle_answered)
        return "Adapter ready; no answer from the vehicle \u2014 is the ignition on?  (" + adapter + ")";
    std::string text = "Connected (" + adapter + ")  protocol " + _connection->protocol + "  (ECU answered)";
    const std::string requests = _link ? _link->request_summary() : std::string();
    return requests.empty() ? text : text + "  " + requests;
}

std::string Session::request_summary() const { return _link ? _link->request_summary() : std::string(); }

std::optional<double> Session::adapter_wait() const {
    if (!_link) return std::nullopt;
    return _link->adapter_wait();
}

void Session::set_message_sink(std::shared_ptr<obdcore::MessageSink> sink) {
    _messages = sink ? std::move(sink) : obdcore::drop_messages();
}

void Session::open_link(Attempt& a, const LinkFactory& make, const obdcore::Clock& clock,
                        const obdcore::CancelFlag& cancel, const obdcore::StepReport& progress,
                        const std::shared_ptr<obdcore::MessageSink>& messages) noexcept {
    std::shared_ptr<obdcore::AdapterLink> link;
    try {
        if (a.request.mock) {
            link = std::make_shared<obdcore::MockLink>(clock);
        } else {
            if (progress && a.request.port) progress("opening " + *a.request.port);
            link = make(a.request.port, a.request.baud);
        }
        // Answers stamped on the samples' clock: a sample's time is its
        // answer's arrival.
        link->set_clock(clock);
        link->set_messages(messages);
        link->set_cancel(cancel);
        link->set_progress(progress);
        link->init();
        a.answered = link->connect();
        if (a.answered) {
            // The simulated truck answers at once and shows no steps.
            if (progress && !a.request.mock) progress("asking which signals the vehicle supports");
            a.supported = supported_or_unknown(*link);
        }
        link->set_progress(nullptr);
        a.link = std::move(link);
    } catch (...) {
        // Nothing is kept from a failed attempt: the port is released at once.
        if (link) link->close();
        a.error = std::current_exception();
    }
}

bool Session::install(Attempt& a) {
    _state = State::disconnected;
    if (a.error) std::rethrow_exception(a.error);
    if (_cancel->load()) {  // cancelled after the link had done its part
        a.link->close();
        _cancel->store(false);
        throw obdcore::Cancelled();
    }
    _link = std::move(a.link);
    _sched = std::make_unique<obdcore::PollScheduler>(_link, _reg, _captures.shared_store(), _clock, 4, 5.0, _stop_wait);
    _sched->set_messages(_messages);
    _connection = Connection{a.request.mock, _link->protocol(), a.answered, _link->baud(),
                             a.answered ? std::string() : _link->vehicle_reply()};
    _supported = std::move(a.supported);
    if (_supported)
        _sched->set_unsupported([supported = *_supported](const obdcore::Pid& p) {
            const auto n = mode01_pid(p);
            return n && *n != 0 && supported.count(*n) == 0;
        });
    _captures.go_live();
    _state = State::connected;
    return a.answered;
}

bool Session::connect(const ConnectRequest& request, obdcore::StepReport progress) {
    if (is_connected() || _state == State::connecting) throw std::logic_error("already connected");
    if (_closer.joinable()) _closer.join();  // the port of the last connection is released first
    _cancel->store(false);
    _state = State::connecting;
    Attempt a;
    a.request = request;
    open_link(a, _make_link, _clock, _cancel, progress, _messages);
    return install(a);
}

void Session::begin_connect(const ConnectRequest& request, obdcore::StepReport progress, std::function<void()> done) {
    if (is_connected() || _state == State::connecting) throw std::logic_error("already connected");
    _cancel->store(false);
    auto a = std::make_shared<Attempt>();
    a->request = request;
    _attempt = a;
    _state = State::connecting;
    _worker = std::thread([a, make = _make_link, clock = _clock, cancel = _cancel, progress = std::move(progress),
                           messages = _messages, done = std::move(done), closer = std::move(_closer)]() mutable {
        if (closer.joinable()) closer.join();  // the port of the last connection is released first
        open_link(*a, make, clock, cancel, progress, messages);
        a->finished.set();
        if (done) done();
    });
}

bool Session::connect_finished() const { return _attempt && _attempt->finished.is_set(); }

bool Session::finish_connect() {
    if (!_attempt) throw std::logic_error("no connect in progress");
    if (_worker.joinable()) _worker.join();
    std::shared_ptr<Attempt> a = std::move(_attempt);
    return install(*a);
}

void Session::abandon_connect() noexcept {
    if (!_attempt) return;
    _cancel->store(true);
    if (_worker.joinable()) _worker.join();
    if (_attempt->link) _attempt->link->close();
    _attempt.reset();
    _cancel->store(false);
    _state = State::disconnected;
}

void Session::set_polling_failed_listener(std::function<void(const std::string&)> listener) {
    _polling_failed = std::move(listener);
    if (_sched) _sched->set_failure_listener(_polling_failed);
}

void Session::start() {
    if (_state != State::connected || !_sched) return;
    _sched->set_failure_listener(_polling_failed);
    _sched->start();
    _state = State::polling;
}

void Session::stop(bool wait_for_port) {
    // Work that was cancelled (Ctrl+C in korvane-cli) wants out at once: the
    // adapter's timing is then left to its next reset.
    const bool cancelled = _cancel->load();
    abandon_connect();
    // The scheduler object stays until the link is closed: its link lock
    // keeps a polling thread that outlived the 2 s wait off the link while
    // fast timing is turned off and the port closed.
    std::unique_ptr<obdcore::PollScheduler> old = std::move(_sched);
    if (old) {
        old->set_failure_listener(nullptr);  // a stop is no failure to report
        old->stop([this] { _cancel->store(true); });
    }
    _captures.stop_record();
    if (_closer.joinable()) _closer.join();  // an earlier release, long done
    if (_link) {
        auto release = [link = std::move(_link), sched = std::move(old), restore = !cancelled] {
            // A read that outlived the stop holds the link only as long as
            // its own deadline; should it hold it longer, the link is left
            // to it and closes when that read lets go of it.
            std::unique_lock<std::mutex> guard;
            if (sched) {
                guard = sched->lock_link(LINK_LOCK_WAIT_S);
                if (!guard.owns_lock()) return;
            }
            link->set_cancel(nullptr);  // the session's flag goes on to the next connect
            if (restore)
                link->hang_up();  // its default timing back, with waits that give up on a wedged port
            else
                link->close();
        };
        if (wait_for_port)
            release();
        else
            _closer = std::thread(std::move(release));
    }
    _cancel->store(false);
    _connection.reset();
    _supported.reset();
    _state = State::disconnected;
}

double Session::hz_for(const std::string& key) const {
    const obdcore::Pid* p = _reg->get(key);
    return p ? p->poll_hz() : obdcore::DEFAULT_HZ;
}

void Session::subscribe(const std::string& key) {
    if (_sched) _sched->subscribe(key, hz_for(key));
}

void Session::unsubscribe(const std::string& key) {
    if (_sched) _sched->unsubscribe(key);
}

std::set<std::string> Session::subscribed() const {
    if (!_sched) return {};
    auto keys = _sched->subscriptions();
    return {keys.begin(), keys.end()};
}

std::any Session::run_on_link(std::function<std::any(obdcore::AdapterLink&)> fn, double timeout) {
    if (!_sched) throw std::runtime_error("not connected");
    // The job holds its own reference to the link: after a time-out it
    // still runs later, maybe after this session has moved on.
    return _sched->run_oneoff([l = _link, fn = std::move(fn)] { return fn(*l); }, timeout);
}

void Session::post_on_link(std::vector<LinkStep> steps, std::function<void(std::exception_ptr)> then) {
    if (!_sched) throw std::runtime_error("not connected");
    auto job = std::make_shared<obdcore::OneOff>();
    for (auto& step : steps)
        job->steps.push_back([l = _link, step = std::move(step)] {
            step(*l);
            return std::any();
        });
    job->then = [then = std::move(then)](obdcore::OneOff& j) {
        if (then) then(j.error);
    };
    _sched->post(job);
}

bool Session::supports(const obdcore::Pid& p) const {
    if (p.mode != obdcore::Mode::service01 || !_supported) return true;
    const auto n = mode01_pid(p);
    return !n || *n == 0 || _supported->count(*n) > 0;
}

}  // namespace app
