// How log, codes and send reach the adapter, run as programs against a fake
// adapter on a pseudo-terminal: the rate search, a silent port, a vehicle
// that does not answer, and Ctrl+C while waiting.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_adapter.hpp"
#include "run_cli.hpp"

using namespace cli_testing;
using namespace std::chrono_literals;
using obdcore::testing::FakeAdapter;
using obdcore::testing::Reply;

namespace {

using Steady = std::chrono::steady_clock;

double seconds_since(Steady::time_point t0) { return std::chrono::duration<double>(Steady::now() - t0).count(); }

// The last line of a program's output.
std::string last_line(const std::string& text) {
    std::string t = text;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

// Answers the set-up at once; the vehicle (one ECU, headers on) answers
// 0100 when `vehicle` and NO DATA to anything else, and reports no trouble
// codes.
void answer_setup(FakeAdapter& fake, bool vehicle) {
    fake.otherwise([](const std::string& c) {
        return Reply::lines({c.rfind("AT", 0) == 0 || c.empty() ? "OK" : "NO DATA"});
    });
    fake.on("ATI", Reply::lines({"ELM327 v1.5"}));
    fake.on("ATDPN", Reply::lines({"A6"}));
    fake.on("0100", vehicle ? Reply::lines({"7E8064100BE3EB810"}) : Reply::lines({"SEARCHING...", "UNABLE TO CONNECT"}));
    fake.on("03", Reply::lines({"7E8024300"}));
    fake.on("07", Reply::lines({"7E8024700"}));
    fake.on("0A", Reply::lines({"7E8024A00"}));
}

std::vector<std::string> with_port(std::vector<std::string> args, const std::string& port) {
    args.insert(args.begin() + 1, {"--port", port});
    return args;
}

}  // namespace

// Nothing answers: each command fails with exit 1 within 5 s, naming the
// port and the rates tried, after one progress line per rate.
TEST(CliConnect, SilentPortFailsFastNamingThePort) {
    TempDir d;
    const std::vector<std::vector<std::string>> commands = {
        {"codes"}, {"log", "--seconds", "1", "--out", d.file("x.csv")}, {"send", "ATRV"}};
    // The three run side by side, each against its own silent adapter.
    std::vector<std::unique_ptr<FakeAdapter>> fakes;
    std::vector<std::unique_ptr<Cli>> runs;
    std::vector<pid_t> pids;
    auto t0 = Steady::now();
    for (const auto& args : commands) {
        fakes.push_back(std::make_unique<FakeAdapter>());
        fakes.back()->otherwise([](const std::string&) { return Reply::none(); });
        runs.push_back(std::make_unique<Cli>());
        pids.push_back(runs.back()->start(with_port(args, fakes.back()->path())));
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        SCOPED_TRACE(commands[i][0]);
        Result r = runs[i]->finish(pids[i]);
        EXPECT_LT(seconds_since(t0), 5.0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(last_line(r.err), "No answer from the adapter on " + fakes[i]->path() +
                                        " (tried 38400, 9600, 115200, 230400, 57600, 19200 baud). Check the port, "
                                        "the cable and that the adapter has power.");
        EXPECT_NE(r.err.find("Connecting\u2026 looking for the adapter at 19200 baud\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The adapter answers and the vehicle does not: codes and log refuse to go
// on with exit 1; send carries on, as its user explores the adapter.
TEST(CliConnect, NoVehicleFailsCodesAndLogButNotSend) {
    TempDir d;
    FakeAdapter fake;
    answer_setup(fake, false);
    fake.baud = 9600;
    const std::string refused = "The vehicle did not answer (UNABLE TO CONNECT) \u2014 is the ignition on? (the adapter on " +
                                fake.path() + " at 9600 baud answered)";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"codes"}, {"log", "--seconds", "1", "--out", d.file("x.csv")}}) {
        SCOPED_TRACE(args[0]);
        Result r = Cli().run(with_port(args, fake.path()));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(last_line(r.err), refused);
        EXPECT_EQ(r.out, "");
    }
    fake.on("ATRV", Reply::lines({"12.4V"}));
    Result sent = Cli().run({"send", "--port", fake.path(), "--baud", "9600", "ATRV"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, "> ATRV\n12.4V\n");
}

// A typed rate is used as given: the right one connects at once, a wrong
// one fails naming only it; a rate that is no number is refused.
TEST(CliConnect, TypedRates) {
    FakeAdapter fake;
    answer_setup(fake, true);
    fake.baud = 115200;
    FakeAdapter other;  // a second adapter at the same rate, asked for another
    answer_setup(other, true);
    other.baud = 115200;
    Cli wrong_run;
    pid_t wrong_pid = wrong_run.start({"codes", "--port", other.path(), "--baud", "9600"});

    Result r = Cli().run({"codes", "--port", fake.path(), "--baud", "115200"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(last_line(r.err), "Connected (ELM327 at 115200 baud)  protocol A6  (ECU answered)  batched requests, "
                                "answer count");
    EXPECT_EQ(r.out,
              "readiness: not reported\nstored: (none)\npending: (none)\npermanent: (none)\nfreeze frame: not reported\n");
    EXPECT_EQ(r.err.find("looking for the adapter"), std::string::npos) << r.err;

    Result wrong = wrong_run.finish(wrong_pid);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(last_line(wrong.err).find("(tried 9600 baud)"), std::string::npos) << wrong.err;

    for (const char* bad : {"fast", "0", "-9600", ""}) {
        Result refused = Cli().run({"codes", "--mock", "--baud", bad});
        EXPECT_EQ(refused.status, 1) << bad;
        EXPECT_EQ(refused.err, std::string("--baud needs auto or a positive whole number, not '") + bad + "'\n");
    }
}

// Ctrl+C (or SIGTERM) while connecting to a silent port, or while a code
// read waits on a slow vehicle, ends the program within half a second.
TEST(CliConnect, InterruptEndsTheWaitAtOnce) {
    TempDir d;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool silent;
        const char* wait_for;  // the command the adapter must have seen first
        int sig;
    } cases[] = {
        {"codes while connecting", {"codes"}, true, "ATI", SIGINT},
        {"log while connecting", {"log", "--out", d.file("x.csv")}, true, "ATI", SIGTERM},
        {"send while connecting", {"send", "ATRV"}, true, "ATI", SIGINT},
        {"codes while reading", {"codes"}, false, "03", SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAdapter fake;
        if (c.silent) {
            fake.otherwise([](const std::string&) { return Reply::none(); });
        } else {
            answer_setup(fake, true);
            fake.on("03", Reply::raw("43 00\r\r>", 1.5));
        }
        Cli cli;
        pid_t pid = cli.start(with_port(c.args, fake.path()));
        auto until = Steady::now() + 10s;
        while (fake.count(c.wait_for) == 0 && Steady::now() < until) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(100ms);
        auto t0 = Steady::now();
        kill(pid, c.sig);
        Result r = cli.finish(pid);
        EXPECT_LT(seconds_since(t0), 0.5);
        EXPECT_EQ(r.status, 128 + c.sig);
        EXPECT_EQ(last_line(r.err), "interrupted while waiting for the adapter");
    }
}

// log on an adapter that stops reading while it records (its side of the
// port full): Ctrl+C ends it within half a second, the capture complete.
TEST(CliConnect, InterruptEndsLogOnAWedgedPort) {
    TempDir d;
    FakeAdapter fake;
    answer_setup(fake, true);
    fake.on("0105", Reply::lines({"7E803410574"}));
    Cli cli;
    pid_t pid = cli.start({"log", "--port", fake.path(), "--out", d.file("run.csv"), "ECT"});
    auto until = Steady::now() + 10s;
    while (fake.count("0105") < 3 && Steady::now() < until) std::this_thread::sleep_for(10ms);
    fake.stall();
    std::this_thread::sleep_for(200ms);
    auto t0 = Steady::now();
    kill(pid, SIGINT);
    Result r = cli.finish(pid);
    EXPECT_LT(seconds_since(t0), 0.5);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string csv = read_all(d.file("run.csv"));
    EXPECT_EQ(csv.rfind("t,key,value\n", 0), 0u);
    EXPECT_EQ(csv.back(), '\n');
}

// log --seconds N ends on time when the vehicle falls silent after the
// connect: every poll waits its full time-out, the stop does not.
TEST(CliConnect, LogEndsOnTimeWhenTheVehicleFallsSilent) {
    TempDir d;
    FakeAdapter fake;
    answer_setup(fake, true);
    fake.on("ATAT2", Reply::lines({"OK"}));
    auto t0 = Steady::now();
    Cli cli;
    pid_t pid = cli.start({"log", "--port", fake.path(), "--seconds", "1", "--out", d.file("run.csv")});
    // Once connected, nothing but AT commands gets an answer.
    auto until = Steady::now() + 10s;
    while (fake.count("ATAT2") == 0 && Steady::now() < until) std::this_thread::sleep_for(5ms);
    fake.otherwise([](const std::string& c) { return c.rfind("AT", 0) == 0 ? Reply::lines({"OK"}) : Reply::none(); });
    auto connected = seconds_since(t0);
    Result r = cli.finish(pid);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(seconds_since(t0) - connected, 1.0 + 2.5);
    EXPECT_EQ(read_all(d.file("run.csv")).rfind("t,key,value\n", 0), 0u);
}
