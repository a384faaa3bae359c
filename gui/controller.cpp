#include "controller.hpp"

#include <stdexcept>

#include "capture.hpp"
#include "link.hpp"
#include "mock.hpp"
#include "profile.hpp"

namespace gui {

namespace {

std::shared_ptr<obdcore::AdapterLink> open_elm(const std::optional<std::string>& port, int baud) {
    auto link = std::make_shared<obdcore::ElmLink>(port, baud);
    link->init();
    return link;
}

}  // namespace

Controller::Controller() : Controller(obdcore::load_default()) {}

Controller::Controller(obdcore::Profile p)
    : profile(std::move(p)),
      reg(std::make_shared<const obdcore::PidRegistry>(profile)),
      dtcdb(std::make_shared<const obdcore::DtcDatabase>(profile)),
      store(std::make_shared<obdcore::TimeSeriesStore>()),
      make_link(open_elm) {}

Controller::~Controller() {
    try {
        stop();
    } catch (...) {
        // Tearing down: the recorder and the link are closed as far as they can be.
    }
}

void Controller::load_profile(const std::string& path) {
    // Build everything first, so a failure leaves the active profile whole.
    obdcore::Profile p = obdcore::load_profile(path);
    auto new_reg = std::make_shared<const obdcore::PidRegistry>(p);
    auto new_db = std::make_shared<const obdcore::DtcDatabase>(p);
    profile = std::move(p);
    reg = std::move(new_reg);
    dtcdb = std::move(new_db);
}

bool Controller::connect(const std::optional<std::string>& port, int baud, bool mock) {
    // A link kept from a failed connect (its port still open) is closed
    // before the new one opens the port again.
    if (link && !sched) {
        link->close();
        link.reset();
    }
    if (mock)
        link = std::make_shared<obdcore::MockLink>(obdcore::wall_clock);
    else
        link = make_link(port, baud);
    bool ok = link->connect();
    try {
        link->fast_timing(true);
    } catch (...) {
        // Older adapters refuse the fast timing command; they still work.
    }
    sched = std::make_unique<obdcore::PollScheduler>(link, reg, store, obdcore::wall_clock);
    t0 = obdcore::wall_clock();
    connected = true;
    return ok;
}

int Controller::hz_for(const std::string& key) { return FAST.count(key) ? FAST_HZ : DEFAULT_HZ; }

void Controller::subscribe(const std::string& key) {
    if (sched) sched->subscribe(key, hz_for(key));
}

void Controller::unsubscribe(const std::string& key) {
    if (sched) sched->unsubscribe(key);
}

std::set<std::string> Controller::subscribed() const {
    if (!sched) return {};
    auto keys = sched->subscriptions();
    return {keys.begin(), keys.end()};
}

void Controller::start() {
    if (sched) sched->start();
}

void Controller::record(const std::string& path) {
    auto rec = std::make_unique<obdcore::CsvRecorder>(path);
    if (auto previous = store->attach_recorder(std::move(rec))) previous->close();
}

void Controller::stop_record() {
    // Detaching waits for a write in progress and blocks later ones, so the
    // close cannot meet a write.
    if (auto rec = store->detach_recorder()) rec->close();
}

double Controller::now() const {
    if (!t0 || *t0 == 0.0) return 0.0;
    return obdcore::wall_clock() - *t0;
}

std::any Controller::_oneoff(std::function<std::any()> fn, double timeout) {
    if (sched) return sched->run_oneoff(std::move(fn), timeout);
    if (link) return fn();
    throw std::runtime_error("not connected");
}

obdcore::OrderedMap<std::string, std::vector<std::string>> Controller::read_dtcs() {
    obdcore::OrderedMap<std::string, std::vector<std::string>> out;
    for (const auto& row : DTC_SERVICES) {
        // The job holds its own reference to the link: after a time-out it
        // still runs later, maybe after this controller has moved on.
        std::any r = _oneoff(
            [l = link, mode = std::string(row.mode), svc = row.svc] { return std::any(l->read_dtcs(mode, svc)); },
            8.0);
        auto* codes = std::any_cast<std::vector<std::string>>(&r);
        out.set(row.label, codes ? *codes : std::vector<std::string>{});
    }
    return out;
}

bool Controller::clear_dtcs() {
    std::any r = _oneoff([l = link] { return std::any(l->clear_dtcs()); }, 8.0);
    auto* ok = std::any_cast<bool>(&r);
    return ok && *ok;
}

void Controller::stop() {
    // The scheduler object stays until the link is closed: its link lock
    // keeps a polling thread that outlived the 2 s wait off the link while
    // fast timing is turned off and the port closed.
    std::unique_ptr<obdcore::PollScheduler> old = std::move(sched);
    if (old) old->stop();
    stop_record();
    if (link) {
        std::unique_lock<std::mutex> guard;
        if (old) guard = old->lock_link();
        try {
            link->fast_timing(false);
        } catch (...) {
            // A vanished port cannot take the command; closing still works.
        }
        link->close();
        link.reset();
    }
    connected = false;
}

std::optional<std::string> Controller::polling_error() const { return sched ? sched->error() : std::nullopt; }

}  // namespace gui
