// korvane-cli decode PROFILE KEY HEXBYTES... [--fahrenheit]: runs a signal's
// decode function on response bytes given in hexadecimal ("03 B3" or
// "03B3"), so a profile author can check a formula against a real answer. A
// derived signal takes the values of its inputs instead, in the order of its
// "deps". With --fahrenheit a temperature (or a temperature difference) is
// shown as the window shows it in °F, with its unit.
#include <cctype>
#include <charconv>
#include <iostream>
#include <optional>

#include "app/signal_display.hpp"
#include "base/escape.hpp"
#include "command.hpp"
#include "profile/files.hpp"
#include "profile/registry.hpp"

namespace {

// The value as a capture file holds it (converted to °F as the views show
// it, with the unit, when asked); an enumerated signal's text follows after
// " = " when the profile lists one for the value.
void print_value(const obdcore::Pid& pid, const obdcore::Number& v, const app::DisplayUnits& units) {
    if (units.converts(pid))
        std::cout << app::number_text(*units.value(pid, v)) << " " << obdcore::escape_text(units.unit(pid));
    else
        std::cout << v.text();
    if (const std::string* state = app::state_text(pid, v)) std::cout << " = " << obdcore::escape_text(*state);
    std::cout << std::endl;
}

// Appends the bytes of one argument; false when it is not whole hex bytes.
bool parse_hex(const std::string& arg, std::vector<obdcore::Number>& out) {
    std::string digits;
    for (char c : arg) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    if (digits.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        out.emplace_back(static_cast<std::int64_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return true;
}

// A dep value: an integer unless it holds '.', 'e' or 'E', as for eval.
std::optional<obdcore::Number> parse_value(const std::string& text) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') ++b;
    if (text.find_first_of(".eE") != std::string::npos) {
        double d = 0;
        auto [ptr, ec] = std::from_chars(b, e, d, std::chars_format::general);
        if (b == e || ec != std::errc() || ptr != e) return std::nullopt;
        return obdcore::Number(d);
    }
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(b, e, v);
    if (b == e || ec != std::errc() || ptr != e) return std::nullopt;
    return obdcore::Number(v);
}

int decode_derived(const obdcore::Pid& pid, const std::vector<std::string>& args, const app::DisplayUnits& units) {
    std::vector<obdcore::Number> values;
    for (std::size_t i = 2; i < args.size(); ++i) {
        auto v = parse_value(args[i]);
        if (!v) {
            std::cerr << "not a number: " << args[i] << std::endl;
            return 2;
        }
        values.push_back(*v);
    }
    if (values.size() != pid.deps.size()) {
        std::cerr << "signal " << pid.key << " takes " << pid.deps.size() << " values, one for each of its deps:";
        for (const auto& d : pid.deps) std::cerr << " " << obdcore::escape_text(d);
        std::cerr << std::endl;
        return 2;
    }
    auto v = pid.decode(values);
    if (!v) {
        std::cout << "no value" << std::endl;
        return 3;
    }
    print_value(pid, *v, units);
    return 0;
}

int run(const std::vector<std::string>& given) {
    std::vector<std::string> args;
    app::DisplayUnits units;
    for (const std::string& a : given) {
        if (a == "--fahrenheit")
            units.fahrenheit = true;
        else
            args.push_back(a);
    }
    if (args.size() < 2) {
        std::cerr << "usage: korvane-cli decode PROFILE KEY HEXBYTES... [--fahrenheit]\n";
        return 2;
    }
    obdcore::PidRegistry reg(obdcore::load_profile(args[0]));
    const obdcore::Pid* pid = reg.get(args[1]);
    if (!pid) {
        std::cerr << "no signal " << args[1] << " in " << args[0] << std::endl;
        return 1;
    }
    if (pid->mode == obdcore::Mode::derived && pid->decode) return decode_derived(*pid, args, units);

    std::vector<obdcore::Number> bytes;
    for (std::size_t i = 2; i < args.size(); ++i)
        if (!parse_hex(args[i], bytes)) {
            std::cerr << "not hexadecimal bytes: " << args[i] << std::endl;
            return 2;
        }
    if (!pid->decode) {
        std::cerr << "signal " << args[1] << " is not decoded from response bytes (mode "
                  << obdcore::escape_text(pid->mode.text()) << ")"
                  << std::endl;
        return 1;
    }
    auto v = pid->decode(bytes);
    if (!v) {
        std::cout << "no value" << std::endl;
        return 3;
    }
    print_value(*pid, *v, units);
    return 0;
}

const cli::Register reg{{"decode", "decode PROFILE KEY HEX... [--fahrenheit]  decode response bytes (\"03 B3\" or \"03B3\") "
                                   "with a signal's formula (a derived signal: its deps' values; temperatures in °F "
                                   "when asked)", run}};

}  // namespace
