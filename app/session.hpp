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
#include "link/adapter_link.hpp"
#include "link/vehicle_reads.hpp"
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

// One signal's value in a freeze frame; absent when its formula gives none.
struct FrameValue {
    std::string key;
    std::optional<obdcore::Number> value;
};

// The freeze frame as the active profile reads it.
struct FreezeFrame {
    // The vehicle answered the request for the code that stored the frame.
    bool answered = false;
    // That code ("P0148"); absent when no frame is stored.
    std::optional<std::string> code;
    // The profile's mode 01 signals the frame holds, in profile order.
    std::vector<FrameValue> values;
};

// What a replay loaded.
struct ReplaySummary {
    std::size_t samples = 0;         // held by the new store, every channel
    std::vector<std::string> keys;   // channel keys in file order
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

    // ---- what the vehicle is and reports ------------------------------------
    // The mode 01 PIDs the vehicle announced at connect; absent while
    // disconnected and when it did not answer the bitmap requests.
    const std::optional<obdcore::PidSet>& supported_pids() const { return _supported; }
    // False only for a mode 01 signal whose PID the vehicle said it lacks:
    // other modes, derived signals and PIDs nobody asked about count as
    // supported.
    bool supports(const obdcore::Pid& p) const;
    // VIN, calibration IDs and CVNs, ECU names, protocol, adapter and the
    // supported mode 01 PIDs.
    obdcore::VehicleInfo read_vehicle_info();
    // The lamp, the stored-code count and the monitors (PID 01); absent
    // when the vehicle does not answer.
    std::optional<obdcore::Readiness> read_readiness();
    // The code that stored freeze frame 0 and the frame's values of the
    // profile's supported mode 01 signals.
    FreezeFrame read_freeze_frame();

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
    // Loads a capture file into a new store and makes it the session's, with
    // t0 at its earliest sample. Only while disconnected. A recording goes
    // with the old store and is closed with it. A file that cannot be read
    // leaves everything as it was.
    ReplaySummary replay(const std::string& path);

private:
    void close_link() noexcept;
    // Reads the supported-PID bitmaps into _supported.
    void read_supported_pids();

    obdcore::Profile _profile;
    std::shared_ptr<const obdcore::PidRegistry> _reg;
    std::shared_ptr<const obdcore::DtcDatabase> _dtcdb;
    std::shared_ptr<obdcore::TimeSeriesStore> _store;
    std::shared_ptr<obdcore::AdapterLink> _link;
    std::unique_ptr<obdcore::PollScheduler> _sched;
    std::optional<Connection> _connection;
    std::optional<obdcore::PidSet> _supported;
    std::optional<double> _t0;
    State _state = State::disconnected;
    LinkFactory _make_link;
    obdcore::Clock _clock;
    double _stop_wait = obdcore::PollScheduler::STOP_WAIT_S;
};

}  // namespace app
