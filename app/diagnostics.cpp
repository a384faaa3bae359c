#include "app/diagnostics.hpp"

#include <algorithm>
#include <any>
#include <functional>
#include <utility>

#include "link/dtc_parse.hpp"

namespace app {

namespace {

// One kind of trouble code; absent when the vehicle does not have that
// service. A read error says which kind it was.
std::optional<std::vector<obdcore::TroubleCode>> read_service(obdcore::AdapterLink& link, const DtcService& row) {
    try {
        return link.read_dtcs(row.mode, row.svc);
    } catch (const obdcore::NotSupported&) {
        return std::nullopt;
    } catch (const obdcore::ReadError& e) {
        throw obdcore::ReadError(std::string(row.label) + " codes: " + e.what());
    }
}

// The freeze frame as the profile reads it: each of its mode 01 signals
// whose PID the frame answered, decoded with the signal's formula.
FreezeFrame frame_values(const obdcore::PidRegistry& reg, const obdcore::FreezeFrameRead& read) {
    FreezeFrame frame;
    frame.answered = read.dtc.has_value();
    if (read.dtc && !read.dtc->empty()) frame.code = read.dtc;
    for (const obdcore::Pid* p : reg.all()) {
        const auto n = mode01_pid(*p);
        if (!n) continue;
        for (const auto& [pid, bytes] : read.values) {
            if (pid != *n) continue;
            std::optional<obdcore::Number> value;
            const auto need = static_cast<std::size_t>(std::max<std::int64_t>(p->nbytes, 1));
            if (p->decode && bytes.size() >= need)
                value = p->decode(std::vector<obdcore::Number>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(need)));
            frame.values.push_back({p->key, value});
        }
    }
    return frame;
}

// Runs `fn`; an error other than a cancel is taken as no answer, so that
// what else the job reads still shows.
void or_not_reported(const std::function<void()>& fn, const std::function<void()>& not_reported) {
    try {
        fn();
    } catch (const obdcore::Cancelled&) {
        throw;
    } catch (const std::exception&) {
        not_reported();
    }
}

// One step per kind of code, so polls run between the reads.
void add_code_steps(std::vector<Session::LinkStep>& steps, const std::shared_ptr<Codes>& codes) {
    for (const auto& row : DTC_SERVICES)
        steps.push_back([codes, row](obdcore::AdapterLink& l) {
            if (auto list = read_service(l, row)) codes->set(row.label, std::move(*list));
        });
}

}  // namespace

Codes Diagnostics::read_dtcs() {
    Codes out;
    for (const auto& row : DTC_SERVICES) {
        std::any r = _session.run_on_link([row](obdcore::AdapterLink& l) { return std::any(read_service(l, row)); }, 8.0);
        auto* codes = std::any_cast<std::optional<std::vector<obdcore::TroubleCode>>>(&r);
        if (!codes) throw obdcore::ReadError(std::string(row.label) + " codes: no answer from the link");
        if (*codes) out.set(row.label, std::move(**codes));
    }
    return out;
}

bool Diagnostics::clear_dtcs() {
    std::any r = _session.run_on_link([](obdcore::AdapterLink& l) { return std::any(l.clear_dtcs()); }, 8.0);
    auto* ok = std::any_cast<bool>(&r);
    return ok && *ok;
}

obdcore::VehicleInfo Diagnostics::read_vehicle_info() {
    std::any r = _session.run_on_link([](obdcore::AdapterLink& l) { return std::any(obdcore::read_vehicle_info(l)); }, 20.0);
    auto info = std::any_cast<obdcore::VehicleInfo>(r);
    info.supported = _session.supported_pids();
    return info;
}

std::optional<obdcore::Readiness> Diagnostics::read_readiness() {
    std::any r = _session.run_on_link([](obdcore::AdapterLink& l) { return std::any(obdcore::read_readiness(l)); }, 8.0);
    return std::any_cast<std::optional<obdcore::Readiness>>(r);
}

std::optional<obdcore::Readiness> Diagnostics::read_drive_cycle(bool compression) {
    std::any r = _session.run_on_link(
        [compression](obdcore::AdapterLink& l) { return std::any(obdcore::read_drive_cycle(l, compression)); }, 8.0);
    return std::any_cast<std::optional<obdcore::Readiness>>(r);
}

CodesReport Diagnostics::read_codes_report() {
    CodesReport report;
    // As in the background: a readiness or frame that cannot be read is
    // "not reported"; the codes fail the read.
    or_not_reported([&] { report.readiness = read_readiness(); }, [&] { report.readiness.reset(); });
    if (report.readiness)
        or_not_reported([&] { report.this_cycle = read_drive_cycle(report.readiness->compression); },
                        [&] { report.this_cycle.reset(); });
    report.codes = read_dtcs();
    or_not_reported([&] { report.frame = read_freeze_frame(); }, [&] { report.frame = {}; });
    return report;
}

obdcore::MonitorTestsRead Diagnostics::read_monitor_tests() {
    std::any r = _session.run_on_link([](obdcore::AdapterLink& l) { return std::any(obdcore::read_monitor_tests(l)); },
                                      60.0);
    return std::any_cast<obdcore::MonitorTestsRead>(r);
}

FreezeFrame Diagnostics::read_freeze_frame() {
    const obdcore::PidSet wanted = frame_pids();
    // Each request may wait for its answer; the job may take as long.
    const double timeout = 10.0 + 2.0 * static_cast<double>(wanted.size());
    std::any r = _session.run_on_link(
        [wanted, unlisted = _session.supported_pids()](obdcore::AdapterLink& l) {
            return std::any(obdcore::read_freeze_frame(l, wanted, unlisted));
        },
        timeout);
    return frame_values(_session.registry(), std::any_cast<obdcore::FreezeFrameRead>(r));
}

obdcore::PidSet Diagnostics::frame_pids() const {
    // Every mode 01 PID of the profile: the frame's own bitmaps say which
    // it holds, and a frame may hold a PID the live list lacks.
    obdcore::PidSet wanted;
    for (const obdcore::Pid* p : _session.registry().all())
        if (auto n = mode01_pid(*p)) wanted.insert(*n);
    return wanted;
}

std::shared_ptr<Task> Diagnostics::read_dtcs_async(Done<Codes> done) {
    auto codes = std::make_shared<Codes>();
    std::vector<Session::LinkStep> steps;
    add_code_steps(steps, codes);
    return start_background_job(_session, codes, std::move(steps), std::move(done));
}

std::shared_ptr<Task> Diagnostics::clear_dtcs_async(Done<bool> done) {
    auto acknowledged = std::make_shared<bool>(false);
    std::vector<Session::LinkStep> steps{[acknowledged](obdcore::AdapterLink& l) { *acknowledged = l.clear_dtcs(); }};
    return start_background_job(_session, acknowledged, std::move(steps), std::move(done));
}

std::shared_ptr<Task> Diagnostics::read_codes_report_async(Done<CodesReport> done) {
    auto report = std::make_shared<CodesReport>();
    auto frame = std::make_shared<obdcore::FreezeFrameRead>();
    std::vector<Session::LinkStep> steps;
    steps.push_back([report](obdcore::AdapterLink& l) {
        or_not_reported([&] { report->readiness = obdcore::read_readiness(l); }, [&] { report->readiness.reset(); });
    });
    steps.push_back([report](obdcore::AdapterLink& l) {
        if (!report->readiness) return;
        or_not_reported([&] { report->this_cycle = obdcore::read_drive_cycle(l, report->readiness->compression); },
                        [&] { report->this_cycle.reset(); });
    });
    add_code_steps(steps, std::shared_ptr<Codes>(report, &report->codes));
    // A step per request, so that a long frame does not hold polling up; a
    // step that fails drops the frame, later steps then ask nothing.
    for (auto& step : obdcore::freeze_frame_steps(frame_pids(), _session.supported_pids()))
        steps.push_back([frame, step = std::move(step)](obdcore::AdapterLink& l) {
            or_not_reported([&] { step(l, *frame); }, [&] { *frame = {}; });
        });
    return start_background_job<CodesReport>(_session, report, std::move(steps), std::move(done),
                                             [frame, reg = _session.shared_registry()](CodesReport& r) {
                                                 r.frame = frame_values(*reg, *frame);
                                             });
}

std::shared_ptr<Task> Diagnostics::read_vehicle_info_async(Done<obdcore::VehicleInfo> done) {
    auto info = std::make_shared<obdcore::VehicleInfo>();
    info->supported = _session.supported_pids();
    std::vector<Session::LinkStep> steps;
    for (auto& step : obdcore::vehicle_info_steps())
        steps.push_back([info, step = std::move(step)](obdcore::AdapterLink& l) { step(l, *info); });
    return start_background_job(_session, info, std::move(steps), std::move(done));
}

std::shared_ptr<Task> Diagnostics::read_monitor_tests_async(Done<obdcore::MonitorTestsRead> done) {
    auto result = std::make_shared<obdcore::MonitorTestsRead>();
    std::vector<Session::LinkStep> steps;
    for (auto& step : obdcore::monitor_test_steps())
        steps.push_back([result, step = std::move(step)](obdcore::AdapterLink& l) { step(l, *result); });
    return start_background_job(_session, result, std::move(steps), std::move(done));
}

}  // namespace app
