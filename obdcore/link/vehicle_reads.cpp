#include "link/vehicle_reads.hpp"

#include "link/drive_cycle.hpp"
#include "link/hex.hpp"

#include <algorithm>

namespace obdcore {

namespace {

// Mode 02 requests name frame 0 after the PID.
std::string request_for(int service, int pid) {
    return hex_byte(static_cast<std::uint8_t>(service)) + hex_byte(static_cast<std::uint8_t>(pid)) +
           (service == 0x02 ? "00" : "");
}

// The ECUs whose answer to the bitmap of `base` marks the next bitmap: they,
// and only they, answer it.
int announcing(const Response& reply, int service, int base) {
    const std::size_t at = service == 0x02 ? 3 : 2;
    int n = 0;
    for (const auto& m : reply.messages)
        if (m.complete && m.data.size() >= at + 4 && m.data[0] == service + 0x40 && m.data[1] == base &&
            (m.data[at + 3] & 0x01))
            ++n;
    return n;
}

// The steps a freeze frame's values are read in, at most.
constexpr std::size_t FRAME_STEPS = 8;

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

std::optional<PidSet> read_supported_pids(AdapterLink& link, int service) {
    std::optional<PidSet> out;
    int expected = 0;  // the first bitmap: every ECU answers it
    for (int base = 0; base <= 0xE0; base += 0x20) {
        Response reply = link.query(request_for(service, base), 2.0, expected);
        auto bitmap = decode_pid_bitmap(reply, service, base);
        if (!bitmap) break;
        if (!out) out.emplace();
        out->insert(bitmap->pids.begin(), bitmap->pids.end());
        if (!bitmap->more) break;
        expected = announcing(reply, service, base);
    }
    return out;
}

namespace {

ModuleInfo& module_entry(VehicleInfo& info, const std::string& module) {
    for (auto& m : info.modules)
        if (m.module == module) return m;
    info.modules.push_back({});
    info.modules.back().module = module;
    return info.modules.back();
}

// A step that asks mode 09 `pid` and hands the reply to `take`.
ReadStep<VehicleInfo> info_step(int pid, std::function<void(VehicleInfo&, const Response&)> take) {
    return [pid, take = std::move(take)](AdapterLink& link, VehicleInfo& info) {
        take(info, link.query("09" + hex_byte(static_cast<std::uint8_t>(pid)), INFO_TIMEOUT));
    };
}

// The in-use counters of one module: what follows the item count on CAN,
// the joined messages on the older protocols; two bytes a counter.
std::optional<InUsePerformance> in_use_of(int pid, const Bytes& data) {
    Bytes whole(data.size() + 2);
    whole[0] = static_cast<std::uint8_t>(pid);
    whole[1] = static_cast<std::uint8_t>(std::min<std::size_t>(data.size() / 2, 0xFF));
    std::copy(data.begin(), data.end(), whole.begin() + 2);
    return decode_in_use_performance(whole);
}

ReadStep<VehicleInfo> in_use_step(int pid) {
    return [pid](AdapterLink& link, VehicleInfo& info) {
        const Response reply = link.query("09" + hex_byte(static_cast<std::uint8_t>(pid)), INFO_TIMEOUT);
        for (const auto& d : info_by_module(reply, pid))
            if (auto perf = in_use_of(pid, d.data)) module_entry(info, d.module).in_use = std::move(perf);
    };
}

}  // namespace

std::vector<ReadStep<VehicleInfo>> vehicle_info_steps() {
    return {
        info_step(0x02, [](VehicleInfo& info, const Response& reply) {
            info.vin = decode_vin(reply);
            for (const auto& d : info_by_module(reply, 0x02)) module_entry(info, d.module).vin = vin_of(d.data);
        }),
        info_step(0x04, [](VehicleInfo& info, const Response& reply) {
            info.calibration_ids = decode_calibration_ids(reply);
            for (const auto& d : info_by_module(reply, 0x04))
                module_entry(info, d.module).calibration_ids = calibration_ids_of(d.data);
        }),
        info_step(0x06, [](VehicleInfo& info, const Response& reply) {
            info.cvns = decode_cvns(reply);
            for (const auto& d : info_by_module(reply, 0x06)) module_entry(info, d.module).cvns = cvns_of(d.data);
        }),
        info_step(0x0A, [](VehicleInfo& info, const Response& reply) {
            info.ecu_names = decode_ecu_names(reply);
            for (const auto& d : info_by_module(reply, 0x0A))
                module_entry(info, d.module).ecu_names = ecu_names_of(d.data);
        }),
        in_use_step(0x08),
        in_use_step(0x0B),
        [](AdapterLink& link, VehicleInfo& info) {
            info.protocol = link.protocol();
            info.adapter = link.adapter_version();
        },
    };
}

VehicleInfo read_vehicle_info(AdapterLink& link) { return run_steps(link, vehicle_info_steps()); }

std::optional<Readiness> read_readiness(AdapterLink& link) { return decode_readiness(link.query("0101")); }

std::optional<Readiness> read_drive_cycle(AdapterLink& link, bool compression) {
    std::vector<Bytes> answers;
    for (const auto& m : link.query("0141").messages)
        if (m.complete && m.data.size() >= 6 && m.data[0] == 0x41) answers.emplace_back(m.data.begin() + 1, m.data.end());
    return combine_drive_cycle(answers, compression);
}

std::vector<ReadStep<FreezeFrameRead>> freeze_frame_steps(const PidSet& wanted, const std::optional<PidSet>& unlisted) {
    // The frame values to ask for once the code and the frame's bitmaps are
    // in: nothing without a stored frame.
    auto to_ask = [wanted, unlisted](const FreezeFrameRead& r) {
        std::vector<int> out;
        if (!r.dtc || r.dtc->empty()) return out;
        for (int pid : wanted) {
            if (pid <= 0x02 || pid > 0xFF || is_bitmap_pid(pid)) continue;
            if (r.in_frame ? r.in_frame->count(pid) > 0 : (!unlisted || unlisted->count(pid) > 0)) out.push_back(pid);
        }
        return out;
    };
    std::vector<ReadStep<FreezeFrameRead>> steps{
        [](AdapterLink& link, FreezeFrameRead& r) {
            r.dtc = decode_freeze_frame_dtc(link.query(request_for(0x02, 0x02)));
        },
        [](AdapterLink& link, FreezeFrameRead& r) {
            if (r.dtc && !r.dtc->empty()) r.in_frame = read_supported_pids(link, 0x02);
        },
    };
    // The values in shares, polls running between them; a share step
    // with nothing to ask sends nothing.
    const std::size_t count = std::min<std::size_t>(wanted.size(), FRAME_STEPS);
    for (std::size_t k = 0; k < count; ++k)
        steps.push_back([k, count, to_ask](AdapterLink& link, FreezeFrameRead& r) {
            const std::vector<int> pids = to_ask(r);
            const std::size_t share = (pids.size() + count - 1) / count;
            for (std::size_t i = k * share; i < std::min(pids.size(), (k + 1) * share); ++i) {
                const int pid = pids[i];
                if (auto bytes = decode_freeze_frame_value(link.query(request_for(0x02, pid)), pid))
                    r.values.emplace_back(pid, std::move(*bytes));
            }
        });
    return steps;
}

FreezeFrameRead read_freeze_frame(AdapterLink& link, const PidSet& wanted, const std::optional<PidSet>& unlisted) {
    return run_steps(link, freeze_frame_steps(wanted, unlisted));
}

}  // namespace obdcore
