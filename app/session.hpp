// One vehicle session, without any widget: the active profile and its
// lookups, the connection and its lifetime, and while connected the link
// and the polling thread. The samples and what is done with them (record,
// replay, review) are its captures (app/captures.hpp); the trouble-code and
// vehicle reads are the diagnostics service (app/diagnostics.hpp), which
// reaches the link through run_on_link() and post_on_link(). The window and
// korvane-cli both drive it; neither reaches the acquisition objects any
// other way.
//
// All operations are called from one controlling thread, except cancel().
// The polling thread only ever touches the link, the registry and the store,
// which the session shares with it. A connect may run on a worker thread of
// its own (begin_connect); the controlling thread then takes over what it
// opened with finish_connect(), so the session's own state is never shared.
//
// Nothing here waits on the adapter unless asked to: the window uses the
// asynchronous forms (begin_connect, post_on_link) and korvane-cli the
// synchronous ones.
#pragma once

#include <any>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/scheduler.hpp"
#include "app/captures.hpp"
#include "base/clock.hpp"
#include "base/messages.hpp"
#include "link/adapter_link.hpp"
#include "link/vehicle_reads.hpp"
#include "profile/profile.hpp"
#include "profile/registry.hpp"

namespace app {

// Where a session stands. Polling that ended on an error is a state of its
// own, with the error's message, until the session is stopped.
enum class State { disconnected, connecting, connected, polling, polling_failed };

// What to connect to: a serial port at a baud rate (AUTO_BAUD: the link
// finds it), or the simulated truck.
struct ConnectRequest {
    std::optional<std::string> port;
    int baud = obdcore::AUTO_BAUD;
    bool mock = false;
};

// What a connect found.
struct Connection {
    bool mock = false;
    std::string protocol;
    bool vehicle_answered = false;
    std::optional<int> baud;  // the rate the adapter answered at, for serial links
    // What the adapter said when the vehicle did not answer ("UNABLE TO
    // CONNECT"); empty when it said nothing.
    std::string vehicle_reply;
};

// The PID number of a mode 01 signal ("0C": 12); absent for other modes
// and for PID texts that are not two hex digits.
std::optional<int> mode01_pid(const obdcore::Pid& p);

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
    // The registry as jobs keep it: a job that ends after a profile switch
    // still decodes with the profile it was started under.
    std::shared_ptr<const obdcore::PidRegistry> shared_registry() const { return _reg; }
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
    // The status line of the connection, empty while disconnected:
    // "Connected (ELM327 at 38400 baud)  protocol A6  (ECU answered)
    // batched requests, answer count in frames", with how requests go out
    // at this moment as the link says it ("…, slow vehicle: waiting up to
    // 400 ms"), or when the adapter answered and the vehicle did not
    // "The vehicle did not answer (UNABLE TO CONNECT) — is the ignition on?
    // (ELM327 at 38400 baud)", with the adapter's words, or when it said
    // nothing "Adapter ready; no answer from the vehicle — is the ignition
    // on?  (ELM327 at 38400 baud)".
    std::string status_text() const;
    // How the link sends requests at this moment ("batched requests, answer
    // count in frames"); empty while no link is up or for the simulated truck.
    std::string request_summary() const;
    // The adapter's wait for the vehicle's answer in seconds, as the link
    // tunes it; absent while no link is up or for links without one.
    std::optional<double> adapter_wait() const;

    // Opens the link, prepares the adapter and the polling on this thread,
    // and when the vehicle answered reads which mode 01 PIDs it supports
    // (a failure of that read leaves them unknown); returns whether the
    // vehicle answered. `progress` hears each step
    // ("resetting the adapter"). Failures throw (obdcore::Cancelled after
    // cancel()), and the session stays disconnected.
    bool connect(const ConnectRequest& request, obdcore::StepReport progress = {});
    // The same on a worker thread: the session is connecting until
    // finish_connect(). `progress` and `done` (once, at the end) are called
    // on the worker thread.
    void begin_connect(const ConnectRequest& request, obdcore::StepReport progress, std::function<void()> done);
    // True once the worker of begin_connect() has ended, so that
    // finish_connect() returns without waiting.
    bool connect_finished() const;
    // Waits for the worker, then takes over its link: returns whether the
    // vehicle answered, or throws what ended the attempt.
    bool finish_connect();
    // Ends the adapter work in progress as soon as the link notices (within
    // about 0.1 s): a connect, a synchronous trouble-code read or clear, and
    // with them polling. Safe from any thread and from a signal handler. The
    // next connect and stop() clear it.
    void cancel() noexcept { _cancel->store(true); }
    // Called on the polling thread, with the message, when polling ends on
    // an error; it must only hand the news on.
    void set_polling_failed_listener(std::function<void(const std::string&)> listener);
    // Starts the polling thread.
    void start();
    // Gives up a connect in progress, stops polling (cutting short the
    // exchange in progress), ends a recording, turns the adapter's fast
    // timing off and closes the link. The samples and t0 stay, so the last
    // capture can still be looked at and exported. With `wait_for_port`
    // false the last two happen on a thread of their own, so that a
    // disconnect never waits on the adapter; the next connect and the next
    // stop() wait for it.
    void stop(bool wait_for_port = true);
    void set_link_factory(LinkFactory factory) { _make_link = std::move(factory); }
    // Where the link and the polling thread report what the user should
    // know (the link changing how it sends requests, polling ending on an
    // error); messages are dropped until one is set. Takes effect on the
    // next connect.
    void set_message_sink(std::shared_ptr<obdcore::MessageSink> sink);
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

    // ---- work on the link -----------------------------------------------------
    // One step of a job: it runs with the link to itself.
    using LinkStep = std::function<void(obdcore::AdapterLink&)>;
    // Runs `fn` where the link may be used: on the polling thread while it
    // runs, else here; waits for it at most `timeout` seconds. Throws "not
    // connected" without a link, and "Polling stopped: …" at once after
    // polling ended on an error.
    std::any run_on_link(std::function<std::any(obdcore::AdapterLink&)> fn, double timeout = 8.0);
    // Queues a job of `steps`, run one at a time on the polling thread with
    // polls between them; a step that throws ends the job. `then` is called
    // once, with the error that ended the job or null, on the thread that
    // ended it (here and now when no polling thread runs, or when polling
    // already ended on an error). Throws "not connected" without a link.
    void post_on_link(std::vector<LinkStep> steps, std::function<void(std::exception_ptr)> then);

    // ---- what the vehicle is ---------------------------------------------------
    // The mode 01 PIDs the vehicle announced at connect; absent while
    // disconnected and when it did not answer the bitmap requests.
    const std::optional<obdcore::PidSet>& supported_pids() const { return _supported; }
    // False only for a mode 01 signal whose PID the vehicle said it lacks:
    // other modes, derived signals and PIDs nobody asked about count as
    // supported.
    bool supports(const obdcore::Pid& p) const;

    // ---- samples and captures ----------------------------------------------
    Captures& captures() { return _captures; }
    const Captures& captures() const { return _captures; }

private:
    struct Attempt;
    // Opens and prepares a link as `attempt` asks, then reads the supported
    // PIDs when the vehicle answered; never throws.
    static void open_link(Attempt& attempt, const LinkFactory& make, const obdcore::Clock& clock,
                          const obdcore::CancelFlag& cancel, const obdcore::StepReport& progress,
                          const std::shared_ptr<obdcore::MessageSink>& messages) noexcept;
    bool install(Attempt& attempt);
    void abandon_connect() noexcept;

    obdcore::Profile _profile;
    std::shared_ptr<const obdcore::PidRegistry> _reg;
    std::shared_ptr<const obdcore::DtcDatabase> _dtcdb;
    std::shared_ptr<obdcore::AdapterLink> _link;
    std::unique_ptr<obdcore::PollScheduler> _sched;
    std::optional<Connection> _connection;
    std::optional<obdcore::PidSet> _supported;
    State _state = State::disconnected;
    LinkFactory _make_link;
    obdcore::Clock _clock;
    Captures _captures;
    std::shared_ptr<obdcore::MessageSink> _messages = obdcore::drop_messages();
    double _stop_wait = obdcore::PollScheduler::STOP_WAIT_S;
    obdcore::CancelFlag _cancel = std::make_shared<std::atomic<bool>>(false);
    std::function<void(const std::string&)> _polling_failed;
    std::shared_ptr<Attempt> _attempt;  // the connect begun on _worker
    std::thread _worker;
    std::thread _closer;  // releases the port after stop(false)
};

}  // namespace app
