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

template <class Result>
Result run_steps(AdapterLink& link, const std::vector<ReadStep<Result>>& steps) {
    Result out;
    for (const auto& step : steps) step(link, out);
    return out;
}

}  // namespace

FrameFormat link_format(const AdapterLink& link) { return frame_format(link.protocol(), link.headers_on()); }

std::optional<PidSet> read_supported_pids(AdapterLink& link, int service) {
    std::optional<PidSet> out;
    for (int base = 0; base <= 0xE0; base += 0x20) {
        // Asked anew for each request: the link may have had to turn the
        // headers a code read left on off first.
        auto lines = link.query(request_for(service, base));
        auto bitmap = decode_pid_bitmap(lines, link_format(link), service, base);
        if (!bitmap) break;
        if (!out) out.emplace();
        out->insert(bitmap->pids.begin(), bitmap->pids.end());
        if (!bitmap->more) break;
    }
    return out;
}

std::vector<ReadStep<VehicleInfo>> vehicle_info_steps() {
    return {
        [](AdapterLink& link, VehicleInfo& info) {
            auto lines = link.query("0902", INFO_TIMEOUT);
            info.vin = decode_vin(lines, link_format(link));
        },
        [](AdapterLink& link, VehicleInfo& info) {
            auto lines = link.query("0904", INFO_TIMEOUT);
            info.calibration_ids = decode_calibration_ids(lines, link_format(link));
        },
        [](AdapterLink& link, VehicleInfo& info) {
            auto lines = link.query("0906", INFO_TIMEOUT);
            info.cvns = decode_cvns(lines, link_format(link));
        },
        [](AdapterLink& link, VehicleInfo& info) {
            auto lines = link.query("090A", INFO_TIMEOUT);
            info.ecu_names = decode_ecu_names(lines, link_format(link));
        },
        [](AdapterLink& link, VehicleInfo& info) {
            info.protocol = link.protocol();
            info.adapter = link.adapter_version();
        },
    };
}

VehicleInfo read_vehicle_info(AdapterLink& link) { return run_steps(link, vehicle_info_steps()); }

std::optional<Readiness> read_readiness(AdapterLink& link) {
    auto lines = link.query("0101");
    return decode_readiness(lines, link_format(link));
}

std::vector<ReadStep<FreezeFrameRead>> freeze_frame_steps(const PidSet& wanted) {
    auto stored = [](const FreezeFrameRead& r) { return r.dtc && !r.dtc->empty(); };
    std::vector<ReadStep<FreezeFrameRead>> steps{
        [](AdapterLink& link, FreezeFrameRead& r) {
            auto lines = link.query(request_for(0x02, 0x02));
            r.dtc = decode_freeze_frame_dtc(lines, link_format(link));
        },
        [stored](AdapterLink& link, FreezeFrameRead& r) {
            if (stored(r)) r.in_frame = read_supported_pids(link, 0x02);
        },
    };
    for (int pid : wanted) {
        if (pid <= 0x02 || pid > 0xFF || is_bitmap_pid(pid)) continue;
        steps.push_back([stored, pid](AdapterLink& link, FreezeFrameRead& r) {
            if (!stored(r) || (r.in_frame && !r.in_frame->count(pid))) return;
            auto lines = link.query(request_for(0x02, pid));
            if (auto bytes = decode_freeze_frame_value(lines, link_format(link), pid))
                r.values.emplace_back(pid, std::move(*bytes));
        });
    }
    return steps;
}

FreezeFrameRead read_freeze_frame(AdapterLink& link, const PidSet& wanted) {
    return run_steps(link, freeze_frame_steps(wanted));
}

}  // namespace obdcore
