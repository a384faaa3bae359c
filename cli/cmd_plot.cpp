// korvane-cli plot: a picture of a capture, drawn as the window draws its
// graph. The drawing needs Qt, which korvane-cli does without: the picture
// is made by korvane-plot, a small program installed beside korvane-cli
// (with the window), run here with the same arguments. Without it the
// command says so plainly; everything else in korvane-cli works as before.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* PLOT_PROGRAM = "korvane-plot";

// korvane-plot beside this program, installed or in the build tree alike.
fs::path plot_program() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("plot: cannot tell where korvane-cli is installed: " + ec.message());
    return self.parent_path() / PLOT_PROGRAM;
}

// Runs korvane-plot with `args` as its arguments (an argument vector, no
// shell between) and returns its exit status; it writes to this program's
// output and error streams.
int run_plot(const std::vector<std::string>& args) {
    const fs::path program = plot_program();
    if (::access(program.c_str(), X_OK) != 0)
        throw std::runtime_error("plot: " + program.string() +
                                 " is not installed; it draws the pictures and comes with the window (the korvane "
                                 "package)");
    std::vector<std::string> owned{program.string()};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (int err = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); err != 0)
        throw std::runtime_error("plot: could not start " + program.string() + ": " + std::strerror(err));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error(std::string("plot: lost korvane-plot: ") + std::strerror(errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

cli::Register reg_plot({"plot",
                        "plot CAPTURE --out FILE [--from S] [--to S] [--profile FILE] [--size WxH] [--light] [--fahrenheit] "
                        "[KEY...]   draw a capture as the window's graph to a PNG, SVG or PDF "
                        "(seconds from its start; up to 64 signals, 8000x8000; needs korvane-plot, installed "
                        "with the window)",
                        run_plot});

}  // namespace
