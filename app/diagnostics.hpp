// The diagnostics service: trouble codes (read and clear), the lamp and
// monitors, the freeze frame and the vehicle information, read through a
// session's link. korvane-cli reads them here and now (the synchronous
// forms); the window starts them as background jobs (the *_async forms),
// polls running between their requests, each built on
// start_background_job() so that it ends with exactly one outcome.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/background_job.hpp"
#include "app/session.hpp"
#include "base/ordered_map.hpp"
#include "link/adapter_link.hpp"
#include "link/monitor_reads.hpp"
#include "link/vehicle_reads.hpp"

namespace app {

// One kind of trouble code: the label a read returns it under, the request
// sent to the vehicle and the service byte of its positive answer.
struct DtcService {
    const char* label;
    const char* mode;
    int svc;
};
inline constexpr std::array<DtcService, 3> DTC_SERVICES{
    {{"stored", "03", 0x43}, {"pending", "07", 0x47}, {"permanent", "0A", 0x4A}}};

// A trouble-code read: label -> the codes with the module that reported
// each, in DTC_SERVICES order. A kind the vehicle does not have (every
// module refused its request as unsupported: permanent codes on a car
// built before they were required) is left out; is_supported tells.
using Codes = obdcore::OrderedMap<std::string, std::vector<obdcore::TroubleCode>>;

// Whether the vehicle answered for kind `label` of a read, rather than
// refusing the request as one it does not have.
inline bool is_supported(const Codes& codes, const std::string& label) { return codes.find(label) != nullptr; }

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

// What Read Codes shows: the lamp and monitors above the codes, the freeze
// frame below them.
struct CodesReport {
    std::optional<obdcore::Readiness> readiness;  // absent: not reported
    // The monitors of this drive cycle (PID 41), read as the engine kind of
    // `readiness`; absent: not reported.
    std::optional<obdcore::Readiness> this_cycle;
    Codes codes;
    FreezeFrame frame;
};

class Diagnostics {
public:
    // Reads through `session`, which must outlive this service.
    explicit Diagnostics(Session& session) : _session(session) {}

    // ---- here and now ----------------------------------------------------------
    // On the polling thread while it runs, else on this thread. Each throws
    // "not connected" without a link.
    // Every service's codes; a service without a usable answer throws
    // obdcore::ReadError naming it. "No codes" is an empty list only; a
    // service the vehicle does not have is left out.
    Codes read_dtcs();
    bool clear_dtcs();
    // VIN, calibration IDs and CVNs, ECU names, protocol, adapter and the
    // supported mode 01 PIDs.
    obdcore::VehicleInfo read_vehicle_info();
    // The lamp, the stored-code count and the monitors (PID 01); absent
    // when the vehicle does not answer.
    std::optional<obdcore::Readiness> read_readiness();
    // The monitors of this drive cycle (PID 41), read as the monitors of
    // the engine kind `compression`; absent when the vehicle does not
    // answer.
    std::optional<obdcore::Readiness> read_drive_cycle(bool compression);
    // The readiness, this drive cycle, the codes and the freeze frame, as
    // read_codes_report_async reads them.
    CodesReport read_codes_report();
    // The on-board monitor test results (mode 06) of every module.
    obdcore::MonitorTestsRead read_monitor_tests();
    // The code that stored freeze frame 0 and the frame's values of the
    // profile's mode 01 signals that the frame's own bitmaps (02 00, 02 20
    // ...) list.
    FreezeFrame read_freeze_frame();

    // ---- in the background ------------------------------------------------------
    // One step per request, polls running between them; `done` hears the
    // outcome once, on the thread that ended the job. Never throws: "not
    // connected" is an outcome too.
    std::shared_ptr<Task> read_dtcs_async(Done<Codes> done);
    std::shared_ptr<Task> clear_dtcs_async(Done<bool> done);
    // The readiness, the codes and the freeze frame. The codes fail the job
    // as read_dtcs does; a readiness or freeze frame that cannot be read is
    // "not reported", so that the codes still show.
    std::shared_ptr<Task> read_codes_report_async(Done<CodesReport> done);
    std::shared_ptr<Task> read_vehicle_info_async(Done<obdcore::VehicleInfo> done);
    // The supported monitor IDs, then a step per few of them.
    std::shared_ptr<Task> read_monitor_tests_async(Done<obdcore::MonitorTestsRead> done);

private:
    // The profile's mode 01 PIDs, for the freeze frame.
    obdcore::PidSet frame_pids() const;

    Session& _session;
};

}  // namespace app
