#include "commands/meta_text.hpp"

#include "base/escape.hpp"
#include "base/number.hpp"
#include "formula/formula.hpp"

namespace gui {

using obdcore::Json;

std::string meta_value_text(const Json& value, bool nested) {
    switch (value.kind()) {
        case Json::Kind::Null: return "None";
        case Json::Kind::Bool: return value.as_bool() ? "True" : "False";
        case Json::Kind::Int: return value.int_digits();
        case Json::Kind::Real: return obdcore::real_text(value.as_real());
        case Json::Kind::String: return nested ? obdcore::quoted_form(value.as_string()) : value.as_string();
        case Json::Kind::Array: {
            std::string out = "[";
            const char* sep = "";
            for (const Json& item : value.items()) {
                out += sep;
                out += meta_value_text(item, true);
                sep = ", ";
            }
            return out + "]";
        }
        case Json::Kind::Object: {
            std::string out = "{";
            const char* sep = "";
            for (const auto& [key, member] : value.members()) {
                out += sep;
                out += obdcore::quoted_form(key) + ": " + meta_value_text(member, true);
                sep = ", ";
            }
            return out + "}";
        }
    }
    return {};
}

std::string profile_info_text(const Json& meta) {
    if (!meta.is_object() || meta.members().empty()) return "(no metadata)";
    std::string out;
    for (const auto& [key, value] : meta.members()) {
        if (!out.empty()) out += '\n';
        out += obdcore::escape_text(key) + ": " + obdcore::escape_text(meta_value_text(value));
    }
    return out;
}

}  // namespace gui
