// korvane-cli decode PROFILE KEY HEXBYTES...: runs a signal's decode function
// on response bytes given in hexadecimal ("03 B3" or "03B3"), so a profile
// author can check a formula against a real answer.
#include <cctype>
#include <iostream>

#include "command.hpp"
#include "profile.hpp"
#include "registry.hpp"

namespace {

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

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        std::cerr << "usage: korvane-cli decode PROFILE KEY HEXBYTES...\n";
        return 2;
    }
    std::vector<obdcore::Number> bytes;
    for (std::size_t i = 2; i < args.size(); ++i)
        if (!parse_hex(args[i], bytes)) {
            std::cerr << "not hexadecimal bytes: " << args[i] << std::endl;
            return 2;
        }

    obdcore::PidRegistry reg(obdcore::load_profile(args[0]));
    const obdcore::Pid* pid = reg.get(args[1]);
    if (!pid) {
        std::cerr << "no signal " << args[1] << " in " << args[0] << std::endl;
        return 1;
    }
    if (pid->mode == "derived" || !pid->decode) {
        std::cerr << "signal " << args[1] << " is not decoded from response bytes (mode " << pid->mode << ")"
                  << std::endl;
        return 1;
    }
    auto v = pid->decode(bytes);
    if (!v) {
        std::cout << "no value" << std::endl;
        return 3;
    }
    std::cout << v->text() << std::endl;
    return 0;
}

const cli::Register reg{{"decode", "decode PROFILE KEY HEX...   decode response bytes (\"03 B3\" or \"03B3\") with a signal's formula", run}};

}  // namespace
