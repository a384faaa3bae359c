// The answers that describe the vehicle rather than a live value, decoded
// from the per-ECU messages of a reply: the supported-PID bitmaps (mode 01
// and mode 02), vehicle information (mode 09: VIN, calibration IDs and
// verification numbers, ECU name), the lamp and monitor status of PID 01,
// and freeze-frame data (mode 02). Pure functions, so tests and fuzzers
// feed them literal adapter text through read_response. Byte layouts follow
// SAE J1979 / ISO 15031-5 as published (e.g. Wikipedia's "OBD-II PIDs").
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "link/response.hpp"

namespace obdcore {

// PID numbers, 0x00 to 0xFF.
using PidSet = std::set<int>;

// ---- supported PIDs ---------------------------------------------------------

// One supported-PID bitmap: the PIDs it marks (base+1 .. base+0x20) and
// whether the next bitmap (PID base+0x20) may be asked for.
struct PidBitmap {
    PidSet pids;
    bool more = false;
};

// The answer to the bitmap request of PID `base` (0x00, 0x20, ... 0xE0) of
// `service` 1 ("0100": "41 00 BE 3E B8 11") or 2 ("020000": "42 00 00 ...",
// the frame number before the bitmap). Every answering ECU's bitmap is
// joined, since a broadcast request reaches a PID any of them has. Absent
// when no ECU answered with a whole bitmap.
std::optional<PidBitmap> decode_pid_bitmap(const Response& reply, int service, int base);

// True for the PIDs that ask for a bitmap: 0x00, 0x20, ... 0xE0.
inline bool is_bitmap_pid(int pid) { return pid >= 0 && pid <= 0xE0 && pid % 0x20 == 0; }

// "01 03 05 0C": two upper-case hex digits per PID, ascending.
std::string pid_list_text(const PidSet& pids);

// ---- vehicle information (mode 09) ----------------------------------------

// The VIN (PID 02) of the first ECU that sent one, as received: filler
// bytes 00 before and after it removed, printable ASCII kept, any other
// byte written "\xNN". Absent without an answer.
std::optional<std::string> decode_vin(const Response& reply);
// 17 characters of the VIN alphabet: digits and capital letters without I,
// O and Q. The check digit is not tested: only North American VINs have one.
bool is_valid_vin(std::string_view text);
// Calibration IDs (PID 04), 16 bytes each, of every answering ECU in order;
// trailing 00 bytes removed, the rest shown as decode_vin does.
std::vector<std::string> decode_calibration_ids(const Response& reply);
// Calibration verification numbers (PID 06), four bytes each, as eight
// upper-case hex digits.
std::vector<std::string> decode_cvns(const Response& reply);
// ECU names (PID 0A), 20 bytes each: an acronym, "-" and a name, each
// padded with 00 bytes, which are left out ("ECM-EngineControl").
std::vector<std::string> decode_ecu_names(const Response& reply);

// The mode 09 answers for `pid`, one per module in the order the modules
// first answered: the module's name ("engine", its address, or empty when
// the adapter shows no headers) and its data. On CAN that is what follows
// "49 PP NN"; on the older protocols a module's messages "49 PP SS" are put
// in sequence order and their four data bytes joined, so two modules'
// answers are never mixed.
struct ModuleData {
    std::string module;
    Bytes data;
};
std::vector<ModuleData> info_by_module(const Response& reply, int pid);

// One module's items, as received (nothing escaped: whoever shows them
// escapes them). The VIN without the 00 filler before and after it;
// calibration IDs of 16 bytes without trailing 00s; CVNs of four bytes as
// eight hex digits; ECU names of 20 bytes without their 00 padding.
std::optional<std::string> vin_of(const Bytes& data);
std::vector<std::string> calibration_ids_of(const Bytes& data);
std::vector<std::string> cvns_of(const Bytes& data);
std::vector<std::string> ecu_names_of(const Bytes& data);

// ---- lamp and monitors (mode 01 PID 01) ------------------------------------

enum class MonitorStatus { complete, incomplete, not_supported };

// "complete", "incomplete", "not supported".
const char* monitor_status_text(MonitorStatus s);

struct Monitor {
    std::string name;
    MonitorStatus status = MonitorStatus::not_supported;
};

struct Readiness {
    bool mil_on = false;
    int stored_codes = 0;
    // Bit B3: the monitor set of a compression-ignition (diesel) engine
    // rather than a spark-ignition one.
    bool compression = false;
    // The three continuous monitors (misfire, fuel system, components), then
    // the engine kind's non-continuous ones; reserved bits are left out.
    std::vector<Monitor> monitors;
};

// The four data bytes A to D of PID 01 read for one ECU.
Readiness readiness_from_bytes(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

// One module's answer to PID 01: its name ("engine", "transmission", or
// its address when the name is not known) and the data bytes A to D.
struct ModuleReadiness {
    std::string module;
    std::uint8_t a = 0, b = 0, c = 0, d = 0;
};

// The status of several modules joined: the lamp is on when any module
// commands it, the stored codes are added up, a monitor is supported when
// any module supports it and complete when every module that supports it
// says so. The engine kind (bit B3) is the engine's: the module named
// "engine", else the first that reports compression-ignition monitors,
// else the first module; every module's bytes C and D are read as that
// kind's monitors, so a transmission answering first cannot turn a diesel
// into a spark-ignition engine. Absent for no module.
std::optional<Readiness> combine_readiness(const std::vector<ModuleReadiness>& modules);

// The status of every ECU that answered "0101", joined by
// combine_readiness with each sender's module name ("engine", else its
// address). Absent when no ECU answered with four data bytes.
std::optional<Readiness> decode_readiness(const Response& reply);

// ---- freeze frame (mode 02) ------------------------------------------------

// The code that stored freeze frame `frame` (PID 02, "42 02 00 01 48"): the
// code text ("P0148"), an empty text when the answer says no frame is
// stored (00 00), absent without an answer.
std::optional<std::string> decode_freeze_frame_dtc(const Response& reply, int frame = 0);
// The data bytes of PID `pid` in freeze frame `frame`: everything after
// "42 PP FF" in the first ECU's answer; absent without one.
std::optional<Bytes> decode_freeze_frame_value(const Response& reply, int pid, int frame = 0);

// ---- protocol ---------------------------------------------------------------

// The adapter's protocol number ("A6", "3") with its name: "A6 - ISO
// 15765-4 CAN (11 bit ID, 500 kbaud), found automatically". Anything else is
// returned as it is, "?" as "unknown".
std::string protocol_description(std::string_view protocol);

}  // namespace obdcore
