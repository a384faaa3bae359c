// One vehicle session, without any widget: the active profile and its
// lookups, the samples, and while connected the link and the polling
// thread. The window and korvane-cli both drive it; neither reaches the
// acquisition objects any other way.
//
// All operations are called from one controlling thread. The polling thread
// only ever touches the link, the registry and the store, which the session
// shares with it.
#pragma once

#include <any>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "acquisition/scheduler.hpp"
#include "acquisition/store.hpp"
#include "base/clock.hpp"
#include "base/ordered_map.hpp"
#include "capture/review.hpp"
#include "link/adapter_link.hpp"
#include "profile/profile.hpp"
#include "profile/registry.hpp"

namespace app {

// Where a session stands. Polling that ended on an error is a state of its
// own, with the error's message, until the session is stopped.
enum class State { disconnected, connecting, connected, polling, polling_failed };

// What to connect to: a serial port at a baud rate, or the simulated truck.
struct ConnectRequest {
    std::optional<std::string> port;
    int baud = 38400;
    bool mock = false;
};

// What a connect found.
struct Connection {
    bool mock = false;
    std::string protocol;
    bool vehicle_answered = false;
};

// One kind of trouble code: the label a read returns it under, the request
// sent to the vehicle and the service byte of its positive answer.
struct DtcService {
    const char* label;
    const char* mode;
    int svc;
};
inline constexpr std::array<DtcService, 3> DTC_SERVICES{
    {{"stored", "03", 0x43}, {"pending", "07", 0x47}, {"permanent", "0A", 0x4A}}};

// A trouble-code read: label -> code texts, in DTC_SERVICES order.
using Codes = obdcore::OrderedMap<std::string, std::vector<std::string>>;

// What a replay loaded.
struct ReplaySummary {
    std::size_t samples = 0;         // rows kept, every one of them held for review
    std::size_t rows = 0;            // data rows read
    std::size_t skipped = 0;         // of them, malformed and passed over
    std::optional<double> first, last;  // the kept window, wall-clock seconds
    std::vector<std::string> keys;   // signal keys in file order
    // Closing a recording attached to the replaced store failed; the
    // replay itself stands.
    std::optional<std::string> recording_error;
};

class Session {
public:
    // Opens the link to a real adapter; tests hand in their own.
    using LinkFactory =
        std::function<std::shared_ptr<obdcore::AdapterLink>(const std::optional<std::string>& port, int baud)>;

    // Over the default profile; throws its load error. `clock` gives the
    // wall-clock time of samples and of the time axis.
    explicit Session(obdcore::Clock clock = obdcore::wall_clock);
    explicit Session(obdcore::Profile profile, obdcore::Clock clock = obdcore::wall_clock);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // ---- profile -----------------------------------------------------------
    const obdcore::Profile& profile() const { return _profile; }
    const obdcore::PidRegistry& registry() const { return *_reg; }
    const obdcore::DtcDatabase& dtc_database() const { return *_dtcdb; }
    // Makes the profile at `path` active; a failure leaves the active one.
    void load_profile(const std::string& path);

    // ---- connection --------------------------------------------------------
    State state() const;
    // Connected, polling, or polling that has failed: a link is up.
    bool is_connected() const;
    // The message of the error that ended polling, in State::polling_failed.
    std::optional<std::string> polling_error() const;
    const std::optional<Connection>& connection() const { return _connection; }
    // "Connected (MOCK)  protocol A6  (ECU answered)": the status line of
    // the connection; empty while disconnected.
    std::string status_text() const;

    // Opens the link and prepares polling; returns whether the vehicle
    // answered. Failures throw, and the session stays disconnected.
    bool connect(const ConnectRequest& request);
    // Starts the polling thread.
    void start();
    // Stops polling, ends a recording, closes the link. The samples and t0
    // stay, so the last capture can still be looked at and exported.
    void stop();
    void set_link_factory(LinkFactory factory) { _make_link = std::move(factory); }
    // The longest stop() waits for the polling thread before it goes on
    // without it (PollScheduler::STOP_WAIT_S unless set).
    void set_stop_wait(double seconds) { _stop_wait = seconds; }

    // ---- polling -----------------------------------------------------------
    // The poll rate of a signal: its profile's "hz", or the default.
    double hz_for(const std::string& key) const;
    // Start or stop polling a signal; nothing happens while disconnected.
    void subscribe(const std::string& key);
    void unsubscribe(const std::string& key);
    std::set<std::string> subscribed() const;

    // ---- trouble codes -----------------------------------------------------
    // Runs `fn` where the link may be used: on the polling thread while it
    // runs, else here. Throws "not connected" without a link.
    std::any run_job(std::function<std::any()> fn, double timeout = 8.0);
    Codes read_dtcs();
    bool clear_dtcs();

    // ---- samples and captures ----------------------------------------------
    obdcore::TimeSeriesStore& store() { return *_store; }
    const obdcore::TimeSeriesStore& store() const { return *_store; }
    // Origin of the time axis, wall-clock seconds: set on connect, on a new
    // capture and by a replay; absent before any of them.
    std::optional<double> t0() const { return _t0; }
    // Seconds since t0 (0.0 without one).
    double now() const;
    // Empties the buffers (a recording goes on in the same file) and
    // restarts the time axis.
    void new_capture();
    void record(const std::string& path);
    // Records through a recorder of the caller's (one that also counts rows).
    void record(std::unique_ptr<obdcore::Recorder> recorder);
    void stop_record();
    bool is_recording() const { return _store->has_recorder(); }
    // Loads a whole capture file into review columns and shows it: t0 at
    // its earliest sample, the store emptied (a new one). Only while
    // disconnected. A recording goes with the old store and is closed with
    // it. A file that cannot be read leaves everything as it was.
    ReplaySummary replay(const std::string& path);
    // The capture a replay loaded, until a connect or a new capture returns
    // the views to the live store; null otherwise.
    std::shared_ptr<const obdcore::ReviewCapture> review() const { return _review; }

private:
    void close_link() noexcept;

    obdcore::Profile _profile;
    std::shared_ptr<const obdcore::PidRegistry> _reg;
    std::shared_ptr<const obdcore::DtcDatabase> _dtcdb;
    std::shared_ptr<obdcore::TimeSeriesStore> _store;
    std::shared_ptr<const obdcore::ReviewCapture> _review;
    std::shared_ptr<obdcore::AdapterLink> _link;
    std::unique_ptr<obdcore::PollScheduler> _sched;
    std::optional<Connection> _connection;
    std::optional<double> _t0;
    State _state = State::disconnected;
    LinkFactory _make_link;
    obdcore::Clock _clock;
    double _stop_wait = obdcore::PollScheduler::STOP_WAIT_S;
};

}  // namespace app
