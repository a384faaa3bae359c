// The request sequences that read what describes the vehicle, over any
// link's query(): the supported-PID bitmaps followed from one to the next,
// vehicle information, the lamp and monitor status, and the freeze frame.
// Each sends its requests and hands the replies to link/obd_info.hpp.
//
// The longer reads also come as lists of steps, each a request or a short
// run of them, so that a caller can let other work (polling) run between
// them; the whole reads are those steps run one after another.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/adapter_link.hpp"
#include "link/in_use.hpp"
#include "link/obd_info.hpp"

namespace obdcore {

// One part of a read: sends its requests on the link and fills its share of
// the result.
template <class Result>
using ReadStep = std::function<void(AdapterLink& link, Result& result)>;

// The PIDs of `service` 1 (live data) or 2 (freeze frame) the vehicle
// supports: "0100", then "0120", "0140" ... as long as the last bitmap
// marks the next one, each asked for once, telling the link how many ECUs
// announced it. Absent when the first bitmap got no answer; a later one
// that gets none ends the chain with what was read.
std::optional<PidSet> read_supported_pids(AdapterLink& link, int service = 1);

// What one module says about itself, as received (see info_by_module).
struct ModuleInfo {
    std::string module;  // "engine", its address, or empty without headers
    std::optional<std::string> vin;
    std::vector<std::string> calibration_ids;
    std::vector<std::string> cvns;
    std::vector<std::string> ecu_names;
    std::optional<InUsePerformance> in_use;  // mode 09 PID 08 or 0B
};

struct VehicleInfo {
    // Every module that answered one of the mode 09 requests, in the order
    // they first answered.
    std::vector<ModuleInfo> modules;
    // The first module's VIN, shown as decode_vin shows it; and every
    // module's items in one list each.
    std::optional<std::string> vin;
    std::vector<std::string> calibration_ids;
    std::vector<std::string> cvns;
    std::vector<std::string> ecu_names;
    std::string protocol;                     // the adapter's protocol number
    std::string adapter;                      // its identification, empty when unknown
    std::optional<PidSet> supported;          // mode 01; read_vehicle_info leaves it to the caller
};

// Mode 09 PIDs 02, 04, 06 and 0A, the in-use performance counters (08 for
// a spark-ignition engine, 0B for a compression-ignition one: both are
// asked, each module answers its own), the protocol and the adapter's
// version.
VehicleInfo read_vehicle_info(AdapterLink& link);
// The same as steps: one per mode 09 PID, then protocol and adapter.
std::vector<ReadStep<VehicleInfo>> vehicle_info_steps();

// "0101"; absent without an answer.
std::optional<Readiness> read_readiness(AdapterLink& link);
// "0141": the monitors of this drive cycle, read as the monitors of the
// engine kind PID 01 gave (`compression`); absent without an answer.
std::optional<Readiness> read_drive_cycle(AdapterLink& link, bool compression);

struct FreezeFrameRead {
    // The code that stored frame 0: absent without an answer, empty when
    // no frame is stored.
    std::optional<std::string> dtc;
    // The PIDs the frame's own bitmaps list; absent when the vehicle gives
    // none (every wanted PID is then asked for).
    std::optional<PidSet> in_frame;
    // PID and its data bytes, in PID order, for each PID that answered.
    std::vector<std::pair<int, Bytes>> values;
};

// The code of frame 0 ("020200") and, when one is stored, the frame's
// values of the `wanted` PIDs: those the frame's own bitmaps ("020000" ...)
// list, or, when the vehicle gives no such bitmap, those of `unlisted`
// (every wanted one when absent: the caller's best guess, such as the live
// data's supported PIDs). PIDs 01, 02 and the bitmap PIDs are not frame
// values and are skipped.
FreezeFrameRead read_freeze_frame(AdapterLink& link, const PidSet& wanted,
                                  const std::optional<PidSet>& unlisted = std::nullopt);
// The same as steps: the code, the frame's bitmaps, then up to eight steps
// that each ask for an equal share of the frame's PIDs. Steps with nothing
// left to ask (no frame stored, a short list) send nothing.
std::vector<ReadStep<FreezeFrameRead>> freeze_frame_steps(const PidSet& wanted,
                                                          const std::optional<PidSet>& unlisted = std::nullopt);

}  // namespace obdcore
