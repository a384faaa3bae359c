// Runs every example of docs/writing-profiles.md through korvane-cli, so the
// guide for profile authors cannot drift from the program.
//
// The guide's fenced blocks follow two rules, applied in document order in
// one scratch directory:
//   ```json file=NAME   the text is written to NAME (a later block may
//                       replace it); some console block must use NAME.
//   ```console          "$ korvane-cli ..." lines are run; the lines up to the
//                       next "$ " are their exact output (stdout and stderr).
// Any other JSON or console block is an error: an example nobody runs.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_run.hpp"

namespace fs = std::filesystem;
using korvane_test::sh_quote;
using korvane_test::shell;

namespace {

const char* const GUIDE = KORVANE_TEST_DIR "/../docs/writing-profiles.md";

struct Block {
    int line = 0;  // of the opening fence
    std::string info;
    std::string text;
};

std::vector<Block> fenced_blocks(const std::string& path) {
    std::ifstream in(path);
    std::vector<Block> blocks;
    std::string line;
    int n = 0;
    bool open = false;
    while (std::getline(in, line)) {
        ++n;
        if (line.rfind("```", 0) == 0) {
            if (!open) blocks.push_back({n, line.substr(3), ""});
            open = !open;
        } else if (open) {
            blocks.back().text += line + "\n";
        }
    }
    return blocks;
}

struct Step {
    std::string command;  // after "$ "
    std::string expected;
};

std::vector<Step> console_steps(const std::string& text) {
    std::vector<Step> steps;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("$ ", 0) == 0) steps.push_back({line.substr(2), ""});
        else if (!steps.empty()) steps.back().expected += line + "\n";
    }
    return steps;
}

std::string chomp(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

class Guide : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "korvane-guide-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    korvane_test::ShellResult cli(const std::string& args) {
        return shell("cd " + sh_quote(dir.string()) + " && " + sh_quote(KORVANE_BUILD_DIR "/korvane-cli") + " " + args);
    }
};

TEST_F(Guide, EveryExampleRunsAsShown) {
    auto blocks = fenced_blocks(GUIDE);
    ASSERT_FALSE(blocks.empty()) << GUIDE;
    std::set<std::string> files, used;
    int commands = 0;
    for (const auto& b : blocks) {
        std::string where = "docs/writing-profiles.md:" + std::to_string(b.line);
        if (b.info.rfind("json file=", 0) == 0) {
            std::string name = b.info.substr(10);
            std::ofstream(dir / name) << b.text;
            files.insert(name);
        } else if (b.info == "console") {
            for (const auto& s : console_steps(b.text)) {
                ASSERT_EQ(s.command.rfind("korvane-cli ", 0), 0u) << where << ": not a korvane-cli command";
                std::string args = s.command.substr(12);
                for (const auto& f : files)
                    if (args.find(f) != std::string::npos) used.insert(f);
                auto r = cli(args);
                EXPECT_EQ(chomp(r.output), chomp(s.expected)) << where << ": $ " << s.command;
                ++commands;
            }
        } else {
            EXPECT_TRUE(b.info.find("json") == std::string::npos && b.info.find("console") == std::string::npos)
                << where << ": an example block the test does not run (```" << b.info << ")";
        }
    }
    EXPECT_GT(commands, 0);
    for (const auto& f : files) EXPECT_TRUE(used.count(f)) << f << " is shown but never checked or decoded";
}

}  // namespace
