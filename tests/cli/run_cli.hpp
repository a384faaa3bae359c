// Runs korvane-cli as a separate program and collects what it printed.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../obdcore/temp_dir.hpp"

namespace cli_testing {

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

class Cli {
public:
    // Starts the program; its output goes to files in a scratch directory.
    pid_t start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{KORVANE_BUILD_DIR "/korvane-cli"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, _dir.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, _dir.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }

    Result finish(pid_t pid) {
        Result r;
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.out = obdcore::testing::read_file(_dir.path("out"));
        r.err = obdcore::testing::read_file(_dir.path("err"));
        return r;
    }

    Result run(const std::vector<std::string>& args) { return finish(start(args)); }

private:
    obdcore::testing::TempDir _dir;
};

}  // namespace cli_testing
