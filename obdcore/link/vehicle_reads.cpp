#include "link/vehicle_reads.hpp"

namespace obdcore {

namespace {

std::string hex_byte(int b) {
    static const char* digits = "0123456789ABCDEF";
    return {digits[(b >> 4) & 0xF], digits[b & 0xF]};
}

// Mode 02 requests name frame 0 after the PID.
std::string request_for(int service, int pid) {
    return hex_byte(service) + hex_byte(pid) + (service == 0x02 ? "00" : "");
}

// Multi-frame mode 09 answers take longer than a live value, most of all
// on the older, slower protocols.
constexpr double INFO_TIMEOUT = 3.0;

}  // namespace

FrameFormat link_format(const AdapterLink& link) { return frame_format(link.protocol(), link.headers_on()); }

std::optional<PidSet> read_supported_pids(AdapterLink& link, int service) {
    const FrameFormat format = link_format(link);
    std::optional<PidSet> out;
    for (int base = 0; base <= 0xE0; base += 0x20) {
        auto bitmap = decode_pid_bitmap(link.query(request_for(service, base)), format, service, base);
        if (!bitmap) break;
        if (!out) out.emplace();
        out->insert(bitmap->pids.begin(), bitmap->pids.end());
        if (!bitmap->more) break;
    }
    return out;
}

VehicleInfo read_vehicle_info(AdapterLink& link) {
    const FrameFormat format = link_format(link);
    VehicleInfo info;
    info.vin = decode_vin(link.query("0902", INFO_TIMEOUT), format);
    info.calibration_ids = decode_calibration_ids(link.query("0904", INFO_TIMEOUT), format);
    info.cvns = decode_cvns(link.query("0906", INFO_TIMEOUT), format);
    info.ecu_names = decode_ecu_names(link.query("090A", INFO_TIMEOUT), format);
    info.protocol = link.protocol();
    info.adapter = link.adapter_version();
    return info;
}

std::optional<Readiness> read_readiness(AdapterLink& link) {
    return decode_readiness(link.query("0101"), link_format(link));
}

FreezeFrameRead read_freeze_frame(AdapterLink& link, const PidSet& wanted) {
    const FrameFormat format = link_format(link);
    FreezeFrameRead out;
    out.dtc = decode_freeze_frame_dtc(link.query(request_for(0x02, 0x02)), format);
    if (!out.dtc || out.dtc->empty()) return out;
    const std::optional<PidSet> in_frame = read_supported_pids(link, 0x02);
    for (int pid : wanted) {
        if (pid <= 0x02 || pid > 0xFF || is_bitmap_pid(pid)) continue;
        if (in_frame && !in_frame->count(pid)) continue;
        if (auto bytes = decode_freeze_frame_value(link.query(request_for(0x02, pid)), format, pid))
            out.values.emplace_back(pid, std::move(*bytes));
    }
    return out;
}

}  // namespace obdcore
