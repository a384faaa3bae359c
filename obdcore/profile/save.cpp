// Saving a profile: the document in its fixed member order, written as every
// output of the program is (write_file_replacing), so a failure never leaves
// a half-written profile behind.
#include <string>

#include "base/output_file.hpp"
#include "json/json.hpp"
#include "profile/files.hpp"
#include "profile/json_form.hpp"

namespace obdcore {

namespace {

Json strings(const std::vector<std::string>& v) {
    std::vector<Json> items;
    items.reserve(v.size());
    for (const auto& s : v) items.push_back(Json::string(s));
    return Json::array(std::move(items));
}

Json dtc_to_dict(const Dtc& d) {
    return Json::object({
        {"code", Json::string(d.code)},
        {"desc", Json::string(d.desc)},
        {"system", Json::string(d.system)},
        {"no_start", Json::boolean(d.no_start)},
        {"causes", Json::string(d.causes)},
    });
}

}  // namespace

Json profile_json::signal_to_json(const Pid& p) {
    Json d = Json::object();
    auto& m = d.members();
    m.emplace_back("key", Json::string(p.key));
    m.emplace_back("name", Json::string(p.name));
    m.emplace_back("mode", Json::string(p.mode.text()));
    if (!p.pid.empty()) m.emplace_back("pid", Json::string(p.pid));
    if (p.mode.text() == "01" || p.mode.text() == "22") m.emplace_back("nbytes", Json::integer(p.nbytes));
    if (!p.formula.empty()) m.emplace_back("formula", Json::string(p.formula));
    if (!p.deps.empty()) m.emplace_back("deps", strings(p.deps));
    m.emplace_back("unit", Json::string(p.unit));
    m.emplace_back("group", Json::string(p.group));
    m.emplace_back("vmin", Json::from_number(p.vmin));
    m.emplace_back("vmax", Json::from_number(p.vmax));
    m.emplace_back("confidence", Json::string(p.confidence));
    if (p.hz) m.emplace_back("hz", Json::from_number(*p.hz));
    if (p.round) m.emplace_back("round", Json::integer(*p.round));
    const std::pair<const char*, const std::optional<Number>*> thresholds[] = {
        {"warn_hi", &p.warn_hi}, {"redline_hi", &p.redline_hi}, {"warn_lo", &p.warn_lo}, {"redline_lo", &p.redline_lo}};
    for (const auto& [name, value] : thresholds)
        if (*value) m.emplace_back(name, Json::from_number(**value));
    if (!p.notes.empty()) m.emplace_back("notes", Json::string(p.notes));
    if (!p.states.empty()) {
        Json states = Json::object();
        for (const StateTexts::Entry& e : p.states.entries()) states.members().emplace_back(e.value, Json::string(e.text));
        m.emplace_back("states", std::move(states));
    }
    return d;
}

Json profile_json::profile_to_json(const Profile& prof) {
    std::vector<Json> pids, dtcs;
    pids.reserve(prof.pids.size());
    for (const Pid& p : prof.pids) pids.push_back(signal_to_json(p));
    dtcs.reserve(prof.dtcs.size());
    for (const Dtc& d : prof.dtcs) dtcs.push_back(dtc_to_dict(d));
    return Json::object({
        {"schema", Json::integer(SCHEMA)},
        {"meta", prof.meta},
        {"pids", Json::array(std::move(pids))},
        {"presets", prof.presets},
        {"dtcs", Json::array(std::move(dtcs))},
    });
}

std::string save_profile(const Profile& profile, const std::optional<std::string>& path) {
    const std::optional<std::string>& target = path ? path : profile.path;
    if (!target || target->empty()) throw ProfileError("cannot save a profile that has no file path");
    try {
        write_file_replacing(*target, write_json(profile_json::profile_to_json(profile)));
    } catch (const OutputError& e) {
        throw ProfileError(e.what());
    }
    return *target;
}

}  // namespace obdcore
