// Installs the build into a temporary prefix and runs the installed programs
// from there: they must find the installed profiles, the desktop entry must
// validate, and the window must start.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../cli/shell_run.hpp"

namespace fs = std::filesystem;
using korvane_test::sh_quote;
using korvane_test::shell;

namespace {

class Installed : public ::testing::Test {
protected:
    static inline fs::path prefix;
    static inline std::string install_log;
    static inline int install_status = -1;

    static void SetUpTestSuite() {
        std::string tmpl = (fs::temp_directory_path() / "korvane-install-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        prefix = tmpl;
        auto r = shell(sh_quote(KORVANE_CMAKE) + " --install " + sh_quote(KORVANE_BUILD_DIR) +
                       " --prefix " + sh_quote(prefix.string()));
        install_status = r.status;
        install_log = r.output;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(prefix, ec);
    }
    void SetUp() override { ASSERT_EQ(install_status, 0) << install_log; }

    static std::string cli() { return sh_quote((prefix / "bin/korvane-cli").string()); }
    static fs::path profiles() { return prefix / "share/korvane/profiles"; }
};

TEST_F(Installed, LaysOutProgramsDataEntryAndIcon) {
    for (const char* f : {"bin/korvane-cli", "share/korvane/profiles/ford-6.0-powerstroke.json",
                          "share/korvane/profiles/generic-obd2.json", "share/applications/korvane.desktop",
                          "share/icons/hicolor/scalable/apps/korvane.svg"})
        EXPECT_TRUE(fs::is_regular_file(prefix / f)) << f << "\n" << install_log;
#ifdef KORVANE_HAS_WINDOW
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin/korvane"));
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin/korvane-plot"));
#endif
    auto v = shell("desktop-file-validate " + sh_quote((prefix / "share/applications/korvane.desktop").string()));
    if (v.status == 127) GTEST_SKIP() << "desktop-file-validate missing (scripts/install-deps installs it)";
    EXPECT_EQ(v.status, 0) << v.output;
    EXPECT_EQ(v.output, "");
}

TEST_F(Installed, CheckPassesEveryInstalledProfile) {
    std::string files;
    int n = 0;
    for (const auto& e : fs::directory_iterator(profiles()))
        if (e.path().extension() == ".json") files += " " + sh_quote(e.path().string()), ++n;
    ASSERT_GE(n, 2);
    auto r = shell(cli() + " check" + files);
    EXPECT_EQ(r.status, 0) << r.output;
    std::istringstream lines(r.output);
    std::string line;
    int ok = 0;
    while (std::getline(lines, line)) ok += line.find(": ok (") != std::string::npos;
    EXPECT_EQ(ok, n) << r.output;
}

// The default profile comes from the installed data directory, not from
// the source tree the programs were built from: in a copy of the prefix
// without it, logging fails although the source tree still holds one.
TEST_F(Installed, LogRecordsTheMockWithTheInstalledDefaultProfile) {
    fs::path out = prefix / "capture.csv";
    auto r = shell(cli() + " log --mock --seconds 1 --out " + sh_quote(out.string()));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Connected (MOCK)"), std::string::npos) << r.output;
    std::ifstream in(out);
    std::string header, row;
    ASSERT_TRUE(std::getline(in, header));
    EXPECT_EQ(header, "t,key,value");
    EXPECT_TRUE(std::getline(in, row)) << "no samples recorded in a second";

    fs::path copy = prefix / "moved";
    fs::create_directories(copy);
    fs::copy(prefix / "bin", copy / "bin", fs::copy_options::recursive);
    fs::copy(prefix / "share", copy / "share", fs::copy_options::recursive);
    fs::remove(copy / "share/korvane/profiles/ford-6.0-powerstroke.json");
    auto gone = shell(sh_quote((copy / "bin/korvane-cli").string()) + " log --mock --seconds 1 --out " +
                      sh_quote((copy / "c.csv").string()));
    EXPECT_NE(gone.status, 0) << gone.output;
    EXPECT_NE(gone.output.find((copy / "share/korvane/profiles").string()), std::string::npos) << gone.output;
}

#ifdef KORVANE_HAS_WINDOW
// The installed korvane-cli finds the installed korvane-plot beside it.
TEST_F(Installed, PlotDrawsThroughTheInstalledPlotProgram) {
    fs::path capture = prefix / "plot.csv";
    std::ofstream(capture) << "t,key,value\n1700000000,RPM,700\n1700000005,RPM,900\n";
    fs::path out = prefix / "plot.png";
    auto r = shell("QT_QPA_PLATFORM=offscreen " + cli() + " plot " + sh_quote(capture.string()) + " --out " +
                   sh_quote(out.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_regular_file(out));
}

// The window has no option to quit by itself: it passes when it is still
// running a moment after start (a start-up failure exits at once).
TEST_F(Installed, WindowStartsOffscreen) {
    std::string exe = (prefix / "bin/korvane").string();
    fs::path err = prefix / "window.err";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Settings of its own: none remembered, and the user's left alone.
        ::setenv("XDG_CONFIG_HOME", (prefix / "config").c_str(), 1);
        std::freopen(err.c_str(), "w", stderr);
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 30 && done == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = ::waitpid(pid, &status, WNOHANG);
    }
    if (done == 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
        SUCCEED();
        return;
    }
    std::ifstream e(err);
    std::stringstream text;
    text << e.rdbuf();
    ADD_FAILURE() << "the installed window ended at start, status " << status << ":\n" << text.str();
}
#endif

}  // namespace
