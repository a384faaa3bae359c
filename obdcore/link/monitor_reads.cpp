#include "link/monitor_reads.hpp"

#include <iterator>

#include "link/hex.hpp"

namespace obdcore {

namespace {

constexpr std::uint8_t SERVICE = 0x06, ANSWER = 0x46;
// The results are read in this many steps, each an equal share of the
// supported IDs: polls run between them, and a step with nothing left to
// ask (a vehicle with few monitors) costs no more than one polling round.
constexpr std::size_t STEPS = 8;

// The data after the service byte of each whole answer to `id`, with its
// module.
std::vector<std::pair<std::string, Bytes>> answers_to(const Response& reply, int id) {
    std::vector<std::pair<std::string, Bytes>> out;
    for (const auto& m : reply.messages)
        if (m.complete && m.data.size() >= 2 && m.data[0] == ANSWER && m.data[1] == id)
            out.emplace_back(m.module.empty() ? m.sender : m.module, Bytes(m.data.begin() + 1, m.data.end()));
    return out;
}

ModuleMonitorTests& module_entry(MonitorTestsRead& r, const std::string& module) {
    for (auto& m : r.modules)
        if (m.module == module) return m;
    r.modules.push_back({module, {}, {}});
    return r.modules.back();
}

void read_supported(AdapterLink& link, MonitorTestsRead& r) {
    for (int base = 0; base <= 0xE0; base += 0x20) {
        const Response reply = link.query(hex_byte(SERVICE) + hex_byte(static_cast<std::uint8_t>(base)));
        if (base == 0) r.can = reply.can;
        bool any = false, more = false;
        for (const auto& [module, data] : answers_to(reply, base))
            if (auto ids = decode_supported_ids(data)) {
                any = true;
                more = more || ids->more;
                for (int id : ids->ids)
                    if (!is_bitmap_pid(id)) r.supported.insert(id);
            }
        if (base == 0) r.answered = any;
        if (!any || !more) break;
    }
}

void read_results(AdapterLink& link, MonitorTestsRead& r, int id) {
    const Response reply = link.query(hex_byte(SERVICE) + hex_byte(static_cast<std::uint8_t>(id)));
    for (const auto& [module, data] : answers_to(reply, id)) {
        if (r.can) {
            if (auto tests = decode_monitor_tests(data)) {
                auto& into = module_entry(r, module).tests;
                into.insert(into.end(), tests->begin(), tests->end());
            }
        } else if (auto test = decode_legacy_monitor_test(data)) {
            module_entry(r, module).legacy.push_back(*test);
        }
    }
}

}  // namespace

std::vector<ReadStep<MonitorTestsRead>> monitor_test_steps() {
    std::vector<ReadStep<MonitorTestsRead>> steps{read_supported};
    for (std::size_t k = 0; k < STEPS; ++k)
        steps.push_back([k](AdapterLink& link, MonitorTestsRead& r) {
            const std::size_t share = (r.supported.size() + STEPS - 1) / STEPS;
            if (r.supported.size() <= k * share) return;
            auto it = std::next(r.supported.begin(), static_cast<std::ptrdiff_t>(k * share));
            for (std::size_t n = 0; n < share && it != r.supported.end(); ++n, ++it) read_results(link, r, *it);
        });
    return steps;
}

MonitorTestsRead read_monitor_tests(AdapterLink& link) {
    MonitorTestsRead r;
    for (const auto& step : monitor_test_steps()) step(link, r);
    return r;
}

}  // namespace obdcore
