#include "app/session.hpp"

#include <stdexcept>
#include <utility>

#include "base/clock.hpp"
#include "capture/recorder.hpp"
#include "capture/review.hpp"
#include "link/elm_link.hpp"
#include "link/mock.hpp"
#include "profile/files.hpp"

namespace app {

namespace {

std::shared_ptr<obdcore::AdapterLink> open_elm(const std::optional<std::string>& port, int baud) {
    auto link = std::make_shared<obdcore::ElmLink>(port, baud);
    link->init();
    return link;
}

}  // namespace

Session::Session(obdcore::Clock clock) : Session(obdcore::load_default(), std::move(clock)) {}

Session::Session(obdcore::Profile profile, obdcore::Clock clock)
    : _profile(std::move(profile)),
      _reg(std::make_shared<const obdcore::PidRegistry>(_profile)),
      _dtcdb(std::make_shared<const obdcore::DtcDatabase>(_profile)),
      _store(std::make_shared<obdcore::TimeSeriesStore>()),
      _make_link(open_elm),
      _clock(clock ? std::move(clock) : obdcore::Clock(obdcore::wall_clock)) {}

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
    return std::string("Connected (") + (_connection->mock ? "MOCK" : "ELM327") + ")  protocol " +
           _connection->protocol + "  " +
           (_connection->vehicle_answered ? "(ECU answered)" : "(no 0100 ack \u2014 key to RUN?)");
}

bool Session::connect(const ConnectRequest& request) {
    if (is_connected()) throw std::logic_error("already connected");
    _state = State::connecting;
    std::shared_ptr<obdcore::AdapterLink> link;
    bool answered = false;
    try {
        link = request.mock ? std::make_shared<obdcore::MockLink>(_clock)
                            : _make_link(request.port, request.baud);
        answered = link->connect();
    } catch (...) {
        // Nothing is kept from a failed attempt: the port is released at once.
        if (link) link->close();
        _state = State::disconnected;
        throw;
    }
    try {
        link->fast_timing(true);
    } catch (...) {
        // Older adapters refuse the fast timing command; they still work.
    }
    _link = std::move(link);
    _sched = std::make_unique<obdcore::PollScheduler>(_link, _reg, _store, _clock, 4, 5.0, _stop_wait);
    _connection = Connection{request.mock, _link->protocol(), answered};
    _review.reset();  // the views go back to the live store
    _t0 = _clock();
    _state = State::connected;
    return answered;
}

void Session::start() {
    if (_state != State::connected || !_sched) return;
    _sched->start();
    _state = State::polling;
}

void Session::stop() {
    // The scheduler object stays until the link is closed: its link lock
    // keeps a polling thread that outlived the 2 s wait off the link while
    // fast timing is turned off and the port closed.
    std::unique_ptr<obdcore::PollScheduler> old = std::move(_sched);
    if (old) old->stop();
    stop_record();
    if (_link) {
        std::unique_lock<std::mutex> guard;
        if (old) guard = old->lock_link();
        try {
            _link->fast_timing(false);
        } catch (...) {
            // A vanished port cannot take the command; closing still works.
        }
        close_link();
    }
    _connection.reset();
    _state = State::disconnected;
}

void Session::close_link() noexcept {
    _link->close();
    _link.reset();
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

std::any Session::run_job(std::function<std::any()> fn, double timeout) {
    if (_sched) return _sched->run_oneoff(std::move(fn), timeout);
    throw std::runtime_error("not connected");
}

Codes Session::read_dtcs() {
    Codes out;
    for (const auto& row : DTC_SERVICES) {
        // The job holds its own reference to the link: after a time-out it
        // still runs later, maybe after this session has moved on.
        std::any r = run_job(
            [l = _link, mode = std::string(row.mode), svc = row.svc] { return std::any(l->read_dtcs(mode, svc)); },
            8.0);
        auto* codes = std::any_cast<std::vector<std::string>>(&r);
        out.set(row.label, codes ? *codes : std::vector<std::string>{});
    }
    return out;
}

bool Session::clear_dtcs() {
    std::any r = run_job([l = _link] { return std::any(l->clear_dtcs()); }, 8.0);
    auto* ok = std::any_cast<bool>(&r);
    return ok && *ok;
}

double Session::now() const {
    if (!_t0 || *_t0 == 0.0) return 0.0;
    return _clock() - *_t0;
}

void Session::new_capture() {
    // Channels and an attached recorder stay: a running recording goes on
    // in the same file.
    _store->clear();
    _review.reset();
    _t0 = _clock();
}

void Session::record(const std::string& path) { record(std::make_unique<obdcore::CsvRecorder>(path)); }

void Session::record(std::unique_ptr<obdcore::Recorder> recorder) {
    if (auto previous = _store->attach_recorder(std::move(recorder))) previous->close();
}

void Session::stop_record() {
    // Detaching waits for a write in progress and blocks later ones, so the
    // close cannot meet a write.
    if (auto rec = _store->detach_recorder()) rec->close();
}

ReplaySummary Session::replay(const std::string& path) {
    if (is_connected()) throw std::logic_error("disconnect before replaying a capture");
    // The capture is read completely before anything else sees it.
    std::shared_ptr<const obdcore::ReviewCapture> review = obdcore::read_review(path);
    std::shared_ptr<obdcore::TimeSeriesStore> previous =
        std::exchange(_store, std::make_shared<obdcore::TimeSeriesStore>());
    _review = review;
    _t0 = review->first_time().value_or(_clock());
    const obdcore::ReplayCounts& counts = review->counts();
    ReplaySummary summary{review->samples(), counts.rows, counts.skipped, counts.first, counts.last,
                          review->keys(),    std::nullopt};
    // A recording belongs to the store it is attached to and ends with it;
    // a failure to close it still leaves the replay in place.
    if (auto rec = previous->detach_recorder()) {
        try {
            rec->close();
        } catch (const std::exception& e) {
            summary.recording_error = e.what();
        }
    }
    return summary;
}

}  // namespace app
