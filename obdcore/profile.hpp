// Vehicle profile files (schema 1): loading into a Profile with every formula
// compiled, saving in the exact layout, listing, and the default profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "json_value.hpp"
#include "profile_record.hpp"

namespace obdcore {

inline constexpr int SCHEMA = 1;
inline const std::vector<std::string> BYTE_VARS{"A", "B", "C", "D", "E", "F", "G", "H"};
inline constexpr const char* DEFAULT_PROFILE = "ford-6.0-powerstroke.json";

// A profile that cannot be loaded, listed or saved; what() is the message.
class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Profile load_profile(const std::string& path);
// Returns the path written; without a path, the profile's own path is used.
std::string save_profile(const Profile& profile, const std::optional<std::string>& path = std::nullopt);
// (file path, metadata) of every loadable profile in the directory.
std::vector<std::pair<std::string, Json>> list_profiles(const std::string& directory = "");
std::string profiles_dir();
std::string default_profile_path();
Profile load_default();

// The loader's building blocks, reachable for tests and tools.
//
// One signal object of "pids" (`number` is its 1-based place, for messages):
// "key" first, then every member with its default, types checked, then the
// decode function.
Pid _pid_from_dict(const Json& d, std::size_t number);
// The decode function of a signal from its mode, formula, deps and round;
// empty for "atrv". Throws FormulaError when the formula is refused.
DecodeFn _build_decode(const Pid& pid);
// Rounds to `n` decimal places: absent leaves the value alone, 0 gives the
// nearest integer (ties to even), others the two-argument rounding of the
// formula language. Absent when rounding fails (an infinity or NaN to 0).
std::optional<Number> _round(const Number& v, std::optional<std::int64_t> n);
// The saved form of one signal: members in their fixed order, optional
// ones only when present.
Json _pid_to_dict(const Pid& pid);
// The whole saved document of a profile.
Json _profile_to_json(const Profile& profile);

}  // namespace obdcore
