// Texts of the "Active profile" box: one line per metadata member, values in
// the familiar scripting-language look (True, None, [2003, 2007], {'a': 1}).
#pragma once

#include <string>

#include "json/value.hpp"

namespace gui {

// A value as shown after "{key}: ". Texts at the top stay bare; inside
// arrays and objects they (and object keys) take the quoted form.
std::string meta_value_text(const obdcore::Json& value, bool nested = false);

// "{key}: {value}" per member, joined by line feeds, control characters
// escaped; "(no metadata)" when empty.
std::string profile_info_text(const obdcore::Json& meta);

}  // namespace gui
