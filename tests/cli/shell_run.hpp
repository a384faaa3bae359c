// Runs a shell command line and hands back its exit status and everything it
// wrote (standard output and standard error, interleaved as written).
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace korvane_test {

struct ShellResult {
    int status = -1;  // exit status, or 128 + signal
    std::string output;
};

inline ShellResult shell(const std::string& command) {
    ShellResult r;
    FILE* p = ::popen(("exec 2>&1; " + command).c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
    int w = ::pclose(p);
    if (WIFEXITED(w)) r.status = WEXITSTATUS(w);
    else if (WIFSIGNALED(w)) r.status = 128 + WTERMSIG(w);
    return r;
}

// A text as one word for /bin/sh.
inline std::string sh_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace korvane_test
