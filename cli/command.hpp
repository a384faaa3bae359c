// Subcommands of korvane-cli register themselves here, one file each.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct Command {
    std::string name;
    std::string usage;  // one line for --help
    int (*run)(const std::vector<std::string>& args);
};

std::vector<Command>& commands();

struct Register {
    explicit Register(Command c) { commands().push_back(std::move(c)); }
};

}  // namespace cli
