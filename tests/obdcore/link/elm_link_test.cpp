// The ELM327 link through the real serial layer against a fake adapter on
// a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "fakes/fake_adapter.hpp"
#include "fakes/temp_dir.hpp"
#include "link/elm_link.hpp"
#include "link/vehicle_reads.hpp"

using namespace obdcore;
using obdcore::testing::FakeAdapter;
using Reply = obdcore::testing::Reply;

namespace {

using Lines = std::vector<std::string>;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Gathers what a link reports, for the time of a test.
struct CollectingSink {
    std::shared_ptr<CollectMessages> messages = std::make_shared<CollectMessages>();
    explicit CollectingSink(AdapterLink& link) { link.set_messages(messages); }
    CollectMessages* operator->() { return messages.get(); }
};

// One adapter and one open link per test; the construction pause is paid
// once and the cases of a table share it.
class LinkTest : public ::testing::Test {
protected:
    FakeAdapter fake;
    std::unique_ptr<ElmLink> link = std::make_unique<ElmLink>(fake.path());
};

TEST_F(LinkTest, CmdReplyLines) {
    struct Case {
        const char* what;
        std::string command;
        Reply reply;
        bool echo;
        Lines lines;
    } cases[] = {
        {"search text first", "0100", Reply::lines({"SEARCHING...", "4100BE3EB811"}), false, {"SEARCHING...", "4100BE3EB811"}},
        {"echo on", "0100", Reply::lines({"41 00 BE 3E B8 11"}), true, {"41 00 BE 3E B8 11"}},
        {"line feeds on", "010C", Reply::raw("41 0C 1A F8\r\n\r\n>"), false, {"41 0C 1A F8"}},
        {"split across writes", "221446",
         Reply::raw("62 1").then("4 46 0", 0.02).then("3 B3\r", 0.02).then("\r>", 0.02), false, {"62 14 46 03 B3"}},
        {"garbage, NUL bytes dropped", "0105", Reply::raw(std::string("\x80\xFF\0\x01 41 05\r\xFE\r>", 14)), false,
         {"\xEF\xBF\xBD\xEF\xBF\xBD\x01 41 05", "\xEF\xBF\xBD"}},
        {"a NUL before the reply", "0105", Reply::raw(std::string("\0" "41057A\r\r>", 11)), false, {"41057A"}},
    };
    for (auto& c : cases) {
        fake.echo = c.echo;
        fake.on(c.command, c.reply);
        EXPECT_EQ(link->cmd(c.command, 0.0, 2.0), c.lines) << c.what;
    }
}

TEST_F(LinkTest, CmdLateBytesOfAnEarlierExchangeAreDiscarded) {
    // The first answer arrives after its exchange gave up; the next
    // exchange must not read it as its own.
    fake.on("ATRV", Reply::raw("99.9V\r\r>", 0.3));
    EXPECT_TRUE(link->cmd("ATRV", 0.0, 0.05).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    fake.on("ATDPN", Reply::lines({"A6"}));
    EXPECT_EQ(link->cmd("ATDPN"), (Lines{"A6"}));
}

TEST_F(LinkTest, CmdEndsEarlyOnThePromptAndAtTheTimeoutWithout) {
    fake.on("0100", Reply::raw("4100BE3EB811\r\r>", 0.05));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link->cmd("0100", 0.0, 4.0), (Lines{"4100BE3EB811"}));
    EXPECT_LT(seconds_since(t0), 2.0);

    fake.on("0100", Reply::lines({"SEARCHING..."}, false));
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link->cmd("0100", 0.0, 0.5), (Lines{"SEARCHING..."}));
    double took = seconds_since(t0);
    EXPECT_GE(took, 0.5);
    EXPECT_LT(took, 0.5 + 0.2 + 0.5);  // one read time-out, plus slack for a busy machine

    // Silence: no answer is no error.
    fake.on("ATRV", Reply::none());
    EXPECT_TRUE(link->cmd("ATRV", 0.0, 0.3).empty());
}

TEST_F(LinkTest, EndlessDataWithoutPromptIsBoundedByTheTimeout) {
    // A megabyte of hex without a prompt: the answer is cut, the exchange
    // ends by its time-out and the read gives absent.
    fake.on("221446", Reply::raw(std::string(1 << 20, '7')));
    auto t0 = std::chrono::steady_clock::now();
    auto lines = link->cmd("221446", 0.0, 0.5);
    EXPECT_LT(seconds_since(t0), 0.5 + 0.2 + 0.5);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LE(lines[0].size(), ElmChannel::MAX_ANSWER_BYTES);
    EXPECT_EQ(link->read_m22("1446"), std::nullopt);

    // A megabyte that does end in a prompt still ends the exchange at once.
    fake.on("0100", Reply::raw(std::string(1 << 20, 'Z') + "\r>"));
    t0 = std::chrono::steady_clock::now();
    link->cmd("0100", 0.0, 4.0);
    EXPECT_LT(seconds_since(t0), 3.0);
}

TEST_F(LinkTest, InitFindsTheAdapterThenResetsAndSetsItUp) {
    fake.on("ATZ", Reply::raw("ATZ\r\r\rELM327 v1.5\r\r>"));
    fake.otherwise([](const std::string&) { return Reply::lines({"OK"}); });
    EXPECT_EQ(link->baud(), std::nullopt);  // not known before init() found it
    link->init();
    // A bare carriage return and ATI at the first rate, then the set-up,
    // headers on.
    EXPECT_EQ(fake.received(), (Lines{"", "ATI", "ATZ", "ATE0", "ATL0", "ATS0", "ATH1", "ATAT1", "ATSP0"}));
    EXPECT_EQ(link->baud(), 38400);
    link->fast_timing(true);
    link->fast_timing(false);
    auto all = fake.received();
    EXPECT_EQ(Lines(all.begin() + 9, all.end()), (Lines{"ATAT2", "ATST19", "ATAT1", "ATST32"}));
}

// The rate search and the set-up against an adapter that hears only its own
// rate; short waits where the product's are long.
TEST(LinkInit, FindsTheRateOrFailsNamingThePortAndWhatWasTried) {
    const std::string help = ". Check the port, the cable and that the adapter has power.";
    struct Case {
        const char* what;
        int adapter_baud;  // 0: the adapter is silent
        int asked;
        const char* silent_on;  // a command the adapter never answers
        std::optional<int> found;
        std::string error;  // after the port's name
        std::vector<int> rates;  // the rate of each command the adapter saw, in order, first few
    } cases[] = {
        {"auto finds 9600 after 38400", 9600, AUTO_BAUD, nullptr, 9600, "", {38400, 38400, 9600, 9600, 9600}},
        {"auto at the first rate", 38400, AUTO_BAUD, nullptr, 38400, "", {38400, 38400, 38400}},
        {"a typed rate is used as given", 115200, 115200, nullptr, 115200, "", {115200, 115200, 115200}},
        {"a typed wrong rate is not searched", 9600, 38400, nullptr, std::nullopt, " (tried 38400 baud)" + help,
         {38400}},
        {"silent at every rate", 0, AUTO_BAUD, nullptr, std::nullopt,
         " (tried 38400, 9600, 115200, 230400, 57600, 19200 baud)" + help,
         {38400, 38400, 9600, 9600, 115200, 115200, 230400, 230400, 57600, 57600, 19200, 19200}},
        {"stops answering during set-up", 9600, AUTO_BAUD, "ATL0", std::nullopt,
         " stopped answering during set-up (no answer to ATL0 within 0.2 s). Check the cable and that the adapter "
         "has power.",
         {}},
        {"no answer to the reset", 38400, AUTO_BAUD, "ATZ", std::nullopt,
         " stopped answering after its reset (no answer to ATZ within 0.3 s). Check the cable and that the "
         "adapter has power.",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAdapter fake;
        fake.baud = c.adapter_baud == 0 ? 1 : c.adapter_baud;  // rate 1 never matches: silence but garbage
        fake.otherwise([](const std::string&) { return Reply::lines({"OK"}); });
        fake.on("ATI", Reply::lines({"ELM327 v1.5"}));
        if (c.adapter_baud == 0) fake.otherwise([](const std::string&) { return Reply::none(); });
        if (c.silent_on) fake.on(c.silent_on, Reply::none());
        ElmLink link(fake.path(), c.asked);
        link.set_timeouts({0.05, 0.15, 0.3, 0.2, 0.5});
        std::vector<std::string> steps;
        link.set_progress([&](const std::string& s) { steps.push_back(s); });
        if (c.found) {
            ASSERT_NO_THROW(link.init());
            EXPECT_EQ(link.baud(), c.found);
            EXPECT_EQ(steps.back(), "setting up the adapter");
            if (c.asked == AUTO_BAUD)
                EXPECT_EQ(steps.front(), "looking for the adapter at 38400 baud");
            else
                EXPECT_EQ(steps.front(), "resetting the adapter");
        } else {
            try {
                link.init();
                ADD_FAILURE() << "no error";
            } catch (const SerialError& e) {
                const std::string head = c.error.rfind(" stopped", 0) == 0 ? "The adapter on " : "No answer from the adapter on ";
                EXPECT_EQ(e.what(), head + fake.path() + c.error);
            }
        }
        auto rates = fake.rates();
        if (rates.size() > c.rates.size()) rates.resize(c.rates.size());
        EXPECT_EQ(rates, c.rates);
    }
}

// At a wrong rate an adapter may get out a fragment that looks like text
// ("ELM32", with no carriage return and no prompt); only a whole answer, a
// line and the prompt, takes a rate.
TEST(LinkInit, HalfAnAnswerTakesNoRate) {
    FakeAdapter fake;
    fake.baud = 19200;
    fake.set_wrong_rate_text("ELM32");
    fake.otherwise([](const std::string&) { return Reply::lines({"OK"}); });
    fake.on("ATI", Reply::lines({"ELM327 v1.5"}));
    ElmLink link(fake.path());
    link.set_timeouts({0.05, 0.15, 0.3, 0.2, 0.5});
    link.init();
    EXPECT_EQ(link.baud(), 19200);
}

// With the product's own waits, a port on which nothing answers fails well
// within 5 s.
TEST(LinkInit, SilentPortFailsFast) {
    FakeAdapter fake;
    fake.otherwise([](const std::string&) { return Reply::none(); });
    ElmLink link(fake.path());
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(link.init(), SerialError);
    EXPECT_LT(seconds_since(t0), 5.0);
    EXPECT_EQ(fake.count("ATI"), 6);
    EXPECT_EQ(fake.count("ATZ"), 0);
}

// A set cancel flag ends init(), a long vehicle request or a pause within
// a fraction of a second; the task flag does the same for one operation.
TEST(LinkCancel, EndsWaitsPromptly) {
    FakeAdapter fake;
    fake.otherwise([](const std::string&) { return Reply::none(); });
    ElmLink link(fake.path());
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto task = std::make_shared<std::atomic<bool>>(false);
    link.set_cancel(flag);
    struct Case {
        const char* what;
        std::function<void()> call;
        std::shared_ptr<std::atomic<bool>> set;
    } cases[] = {
        {"init", [&] { link.init(); }, flag},
        {"vehicle search", [&] { link.connect(); }, flag},
        {"code read, task flag", [&] { link.read_dtcs("03", 0x43); }, task},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        flag->store(false);
        task->store(false);
        link.set_task_cancel(task);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            c.set->store(true);
        });
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_THROW(c.call(), Cancelled);
        EXPECT_LT(seconds_since(t0), 0.3 + 0.5);
        canceller.join();
    }
    link.set_task_cancel(nullptr);
    task->store(true);  // a flag no longer held by the link has no effect
    flag->store(false);
    fake.on("ATRV", Reply::lines({"12.5V"}));
    EXPECT_EQ(link.read_atrv(), 12.5);
}

// A read counts only when the answer echoes its request: a late answer to
// another request, or another ECU's answer, is never decoded as this one.
TEST_F(LinkTest, Reads) {
    struct Case {
        const char* what;
        std::string command;
        Reply reply;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"m01", "010C", Reply::lines({"410C1AF8"}), Bytes{0x1A, 0xF8}},
        {"m01 blanks on", "010C", Reply::lines({"41 0C 1A F8"}), Bytes{0x1A, 0xF8}},
        {"m01 one byte short", "010C", Reply::lines({"410C1A"}), std::nullopt},
        {"m01 no data", "010C", Reply::lines({"NO DATA"}), std::nullopt},
        {"m01 negative", "010C", Reply::lines({"7F0112"}), std::nullopt},
        {"m01 two ECUs: the first", "010C", Reply::lines({"410C1AF8", "410C1AF0"}), Bytes{0x1A, 0xF8}},
        {"m01 another PID's answer", "010C", Reply::lines({"410D55"}), std::nullopt},
        {"m01 another PID's longer answer", "010C", Reply::lines({"41051AF8"}), std::nullopt},
        {"m01 late answer to another request first", "010C", Reply::lines({"410D55", "410C1AF8"}), Bytes{0x1A, 0xF8}},
        {"m01 a NUL before the answer", "0105", Reply::raw(std::string("\0" "41057A\r\r>", 11)), Bytes{0x7A}},
        {"m01 search first", "0105", Reply::lines({"SEARCHING...", "41057A"}), Bytes{0x7A}},
        {"m01 no prompt", "0105", Reply::lines({"41057A"}, false), Bytes{0x7A}},
        {"m22", "221446", Reply::lines({"62144603B3"}), Bytes{0x03, 0xB3}},
        {"m22 no payload", "221446", Reply::lines({"621446"}), std::nullopt},
        {"m22 negative", "221446", Reply::lines({"7F2231"}), std::nullopt},
        {"m22 another identifier", "221446", Reply::lines({"62144703B3"}), std::nullopt},
        {"m22 multi-frame", "221446", Reply::lines({"008", "0:621446010203", "1:04050000000000"}), Bytes{1, 2, 3, 4, 5}},
        {"m22 multi-frame short of its count", "221446", Reply::lines({"00A", "0:621446010203"}), std::nullopt},
        {"m22 garbage", "221446", Reply::lines({"\x80\x80\xFF", std::string("62\0" "1446", 7)}), std::nullopt},
        {"m22 separators only", "221446", Reply::lines({" \t\x1c\x1d\x1e\x1f "}), std::nullopt},
    };
    for (auto& c : cases) {
        fake.on(c.command, c.reply);
        auto got = c.command[0] == '2' ? link->read_m22(c.command.substr(2), 0.3)
                                       : link->read_m01(c.command.substr(2), c.command == "010C" ? 2 : 1, 0.3);
        EXPECT_EQ(got, c.bytes) << c.what;
    }
    EXPECT_EQ(fake.count("010C"), 9);  // never a count digit: the adapter was not probed
}

// Nothing but letters, digits and blanks reaches the adapter: a carriage
// return in a profile's PID would otherwise run a command of its own.
TEST_F(LinkTest, RefusesUnsafeRequests) {
    CollectingSink sink(*link);
    EXPECT_THROW(link->cmd("0C\r04"), UnsafeRequest);
    EXPECT_THROW(link->cmd("ATZ\n"), UnsafeRequest);
    EXPECT_THROW(link->cmd("01 0C;04"), UnsafeRequest);
    for (const char* pid : {"0C\r04", "0C\n", "0C 04", "0G", "C", ""}) EXPECT_EQ(link->read_m01(pid, 1, 0.1), std::nullopt) << pid;
    for (const char* pid : {"1446\rATPP 0C SV 23\rATPP 0C ON", "14461", "144"}) EXPECT_EQ(link->read_m22(pid, 0.1), std::nullopt);
    EXPECT_EQ(link->read_m01_many({{"0C\r04", 2}, {"0D", 1}}, 0.1).size(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& c : fake.received()) EXPECT_EQ(c, "010D");  // only the valid PID went out
    // Each refused request is reported once.
    EXPECT_EQ(sink->take().size(), 9u);
    link->read_m01("0C\r04", 1, 0.1);
    EXPECT_TRUE(sink->take().empty());
    // Letters, digits and blanks pass: the terminal of `korvane-cli send` needs them.
    EXPECT_TRUE(is_safe_request("AT SP 6"));
    EXPECT_TRUE(is_safe_request("atdpn"));
    EXPECT_FALSE(is_safe_request("AT\tSP"));
    EXPECT_FALSE(is_safe_request("\xC3\xA9"));
}

TEST_F(LinkTest, VoltageRead) {
    fake.on("ATRV", Reply::lines({"12.5V"}));
    EXPECT_EQ(link->read_atrv(), 12.5);
    fake.on("ATRV", Reply::lines({"?"}));
    EXPECT_EQ(link->read_atrv(), std::nullopt);
    fake.on("ATRV", Reply::none());
    EXPECT_EQ(link->read_atrv(0.2), std::nullopt);
}

TEST_F(LinkTest, ConnectFirstAttempt) {
    EXPECT_EQ(link->protocol(), "?");
    fake.on("0100", Reply::lines({"SEARCHING...", "4100BE3EB811"}));
    fake.on("ATDPN", Reply::lines({"A6"}));
    EXPECT_TRUE(link->connect());
    // The search, then one request for two PIDs with a count; this adapter
    // refuses both forms.
    auto all = fake.received();
    EXPECT_EQ(Lines(all.begin(), all.begin() + 2), (Lines{"0100", "ATDPN"}));
    EXPECT_EQ(fake.count("0100"), 1);
    EXPECT_EQ(fake.count("0100201"), 1);
    EXPECT_EQ(fake.count("010020"), 1);
    EXPECT_EQ(link->protocol(), "A6");
    EXPECT_TRUE(link->is_can());
    EXPECT_EQ(link->request_summary(), "one signal per request, answer count");
    // The search's answer serves the first request for it.
    Response first = link->query("0100");
    ASSERT_EQ(first.messages.size(), 1u);
    EXPECT_EQ(first.messages[0].data, (Bytes{0x41, 0x00, 0xBE, 0x3E, 0xB8, 0x11}));
    EXPECT_EQ(fake.count("0100"), 1);
}

// One protocol search only, so the connect stays bounded: no answer from
// the vehicle is a plain false, with the protocol the adapter reports.
TEST_F(LinkTest, ConnectSearchesOnce) {
    struct Case {
        const char* what;
        Reply reply;
    } cases[] = {
        {"unable", Reply::lines({"SEARCHING...", "UNABLE TO CONNECT"})},
        {"no data", Reply::lines({"NO DATA"})},
        {"silence", Reply::none()},
    };
    link->set_timeouts({0.05, 0.3, 0.3, 0.3, 0.4});
    fake.on("ATDPN", Reply::lines({}));  // a prompt without a line
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        int before = fake.count("0100");
        fake.on("0100", c.reply);
        EXPECT_FALSE(link->connect());
        EXPECT_EQ(fake.count("0100"), before + 1);
        EXPECT_EQ(link->protocol(), "?");
    }
}

// Literal answers with the adapter refusing headers: the codes come without
// modules, "no codes" only when the vehicle said so, every other answer an
// error with its text.
TEST_F(LinkTest, TroubleCodesWithoutHeaders) {
    CollectingSink sink(*link);
    fake.on("ATDPN", Reply::lines({"A6"}));
    fake.on("0100", Reply::lines({"4100BE3EB811"}));
    ASSERT_TRUE(link->connect());
    sink->take();
    using Codes = std::vector<TroubleCode>;
    struct Case {
        const char* what;
        Reply reply;
        std::optional<Codes> codes;  // absent: ReadError
        std::string error = "";
    } cases[] = {
        {"CAN multi-frame", Reply::lines({"00A", "0:430401480235", "1:0087C100000000"}),
         Codes{{"P0148", ""}, {"P0235", ""}, {"P0087", ""}, {"U0100", ""}}},
        {"two ECUs without codes", Reply::lines({"4300", "4300"}), Codes{}},
        {"two ECUs with codes", Reply::lines({"43010148", "43020700C100"}), Codes{{"P0148", ""}, {"P0700", ""}, {"U0100", ""}}},
        {"no data from a vehicle that answered", Reply::lines({"NO DATA"}), Codes{}},
        {"search then no data", Reply::lines({"SEARCHING...", "NO DATA"}), Codes{}},
        {"unable to connect", Reply::lines({"UNABLE TO CONNECT"}), std::nullopt,
         "The vehicle did not answer (UNABLE TO CONNECT) \u2014 is the ignition on?"},
        {"search then unable to connect", Reply::lines({"SEARCHING...", "UNABLE TO CONNECT"}), std::nullopt,
         "The vehicle did not answer (UNABLE TO CONNECT) \u2014 is the ignition on?"},
        {"negative", Reply::lines({"7F0322"}), std::nullopt, "the vehicle refused request 03 (7F 03 22)"},
        {"not supported", Reply::lines({"7F0311"}), std::nullopt, "the vehicle does not support request 03 (7F 03 11)"},
        {"garbage", Reply::raw("\x01\x02zz\r\r>"), std::nullopt, "unreadable answer to request 03: '\\x01\\x02zz'"},
        {"count beyond the data", Reply::lines({"43020148"}), std::nullopt, "unreadable answer to request 03: '43020148'"},
        {"a block short of its count", Reply::lines({"014", "0:430801480235"}), std::nullopt,
         "unreadable answer to request 03: '014\\n0:430801480235'"},
        {"silence", Reply::none(), std::nullopt, "no answer to request 03 within 0.3 s"},
    };
    for (auto& c : cases) {
        fake.on("03", c.reply);
        try {
            auto got = link->read_dtcs("03", 0x43, 0.3);
            EXPECT_EQ(std::optional<Codes>(got), c.codes) << c.what;
        } catch (const ReadError& e) {
            EXPECT_FALSE(c.codes) << c.what << ": " << e.what();
            EXPECT_EQ(e.what(), c.error) << c.what;
        }
    }
    EXPECT_TRUE(sink->take().empty());

    // A non-CAN protocol reads line by line, without count bytes.
    fake.on("ATDPN", Reply::lines({"A3"}));
    fake.on("0100", Reply::lines({"4100BE3EB811"}));
    ASSERT_TRUE(link->connect());
    fake.on("07", Reply::lines({"SEARCHING...", "47013301480000", "470148C1000000"}));
    EXPECT_EQ(link->read_dtcs("07", 0x47, 0.3), (Codes{{"P0133", ""}, {"P0148", ""}, {"U0100", ""}}));
}

TEST_F(LinkTest, NoDataIsAnErrorWhenTheVehicleNeverAnswered) {
    fake.on("03", Reply::lines({"NO DATA"}));
    try {
        link->read_dtcs("03", 0x43, 0.3);
        FAIL() << "no error";
    } catch (const ReadError& e) {
        EXPECT_STREQ(e.what(), "no answer from the vehicle to request 03 (the adapter said NO DATA)");
    }
    EXPECT_EQ(fake.received(), (Lines{"03"}));
}

// A clone that says OK to ATH1 and goes on answering without headers
// (03 gives 43 01 01 48): every answer is read as one ECU's without a
// module, with a warning once, and codes, readiness and vehicle
// information all read.
TEST(LinkHeaders, AdapterThatIgnoresAth1) {
    FakeAdapter fake;
    fake.otherwise([](const std::string&) { return Reply::lines({"OK"}); });
    fake.on("ATI", Reply::lines({"ELM327 v1.5"}));
    fake.on("ATDPN", Reply::lines({"A6"}));
    fake.on("0100", Reply::lines({"41 00 BE 3E B8 10"}));
    fake.on("0100011", Reply::lines({"00B", "0: 41 00 BE 3E B8 10", "1: 01 81 07 65 04 00 00"}));
    fake.on("03", Reply::lines({"43 01 01 48"}));
    fake.on("0101", Reply::lines({"41 01 81 07 65 04"}));
    fake.on("0902", Reply::lines({"014", "0: 49 02 01 31 46 54", "1: 53 57 32 31 50 33 37", "2: 45 41 30 30 31 34 38"}));
    ElmLink link(fake.path(), 38400);
    auto sink = std::make_shared<CollectMessages>();
    link.set_messages(sink);
    link.set_timeouts({0.05, 0.15, 0.3, 0.2, 0.5});
    link.init();
    ASSERT_TRUE(link.connect());
    EXPECT_EQ(link.read_dtcs("03", 0x43, 0.5), (std::vector<TroubleCode>{{"P0148", ""}}));
    auto readiness = read_readiness(link);
    ASSERT_TRUE(readiness);
    EXPECT_TRUE(readiness->mil_on);
    EXPECT_EQ(readiness->stored_codes, 1);
    EXPECT_EQ(read_vehicle_info(link).vin, "1FTSW21P37EA00148");
    EXPECT_EQ(fake.count("ATH1"), 1);
    std::vector<Message> warnings;
    for (const auto& m : sink->take())
        if (m.level == MessageLevel::warning) warnings.push_back(m);
    EXPECT_EQ(warnings, (std::vector<Message>{{MessageLevel::warning, "The adapter does not show headers although it took "
                                                                      "ATH1: answers are read without their modules."}}));
}

TEST_F(LinkTest, ClearAcknowledgement) {
    struct Case {
        Reply reply;
        bool acknowledged;
    } cases[] = {
        {Reply::lines({"44"}), true},           {Reply::lines({"OK"}), true},
        {Reply::lines({"ok"}), true},           {Reply::lines({"SEARCHING...", "44"}), true},
        {Reply::lines({"NO DATA"}), false},     {Reply::lines({"7F0422"}), false},
    };
    for (auto& c : cases) {
        fake.on("04", c.reply);
        EXPECT_EQ(link->clear_dtcs(), c.acknowledged);
    }
}

// Requests for what describes the vehicle go out as they are, with each
// ECU's message back; a request that is not hex never reaches the adapter.
TEST_F(LinkTest, QueryAndAdapterVersion) {
    fake.on("0902", Reply::lines({"014", "0: 49 02 01 31 46 54", "1: 53 57 32 31 50 33 37", "2: 45 41 30 30 31 34 38"}));
    fake.on("ATI", Reply::lines({"ELM327 v1.5"}));
    Response vin = link->query("0902");
    ASSERT_EQ(vin.messages.size(), 1u);
    EXPECT_TRUE(vin.messages[0].complete);
    EXPECT_EQ(vin.messages[0].data.size(), 20u);
    EXPECT_EQ(vin.frames, 3);
    EXPECT_EQ(link->adapter_version(), "ELM327 v1.5");
    for (const char* bad : {"0902\rATZ", "AT Z", "ATZ", "090", ""}) EXPECT_TRUE(link->query(bad).silent()) << bad;
    EXPECT_EQ(fake.received(), (Lines{"0902", "ATI"}));
}

TEST_F(LinkTest, VerboseTraceGoesToTheSinkNotToStandardOutput) {
    CollectingSink sink(*link);
    link->set_verbose(true);
    fake.on("ATRV", Reply::lines({"12.5V"}));
    ::testing::internal::CaptureStdout();
    link->cmd("ATRV");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(sink->take(), (std::vector<Message>{{MessageLevel::trace, "    [TX 'ATRV'] -> '12.5V\\r\\r>'"}}));
}

TEST_F(LinkTest, VanishedPortRaisesAndCloseStillReturns) {
    fake.on("221446", Reply::raw("62 14").and_vanish());
    EXPECT_THROW(link->read_m22("1446"), SerialError);
    EXPECT_THROW(link->cmd("ATRV"), SerialError);  // never a silent empty loop
    link->close();
    link->close();
    EXPECT_THROW(link->cmd("ATRV"), SerialError);
}

TEST_F(LinkTest, VanishedBeforeTheExchange) {
    fake.vanish();
    try {
        link->read_atrv();
        FAIL() << "no error";
    } catch (const SerialError& e) {
        EXPECT_NE(std::string(e.what()).find(fake.path()), std::string::npos) << e.what();
    }
}

// An adapter that stops reading, its side of the port full: a request
// fails at the write's deadline saying so, a cancel ends the wait within a
// slice, and leaving the adapter as found gives up at once and closes.
TEST(LinkWedged, WritesEndAtTheirDeadlineOrOnCancel) {
    FakeAdapter fake;
    ElmLink link(fake.path());
    fake.stall();
    auto t0 = std::chrono::steady_clock::now();
    try {
        link.read_m22("1446");
        ADD_FAILURE() << "no error";
    } catch (const TransportError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "could not write to " + fake.path() + ": the adapter stopped taking data (its input stayed full)");
    }
    EXPECT_LT(seconds_since(t0), ElmChannel::WRITE_WAIT_S + 0.5);

    auto flag = std::make_shared<std::atomic<bool>>(false);
    link.set_cancel(flag);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        flag->store(true);
    });
    t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(link.read_m22("1446"), Cancelled);
    EXPECT_LT(seconds_since(t0), 0.6);
    canceller.join();

    link.set_cancel(nullptr);
    t0 = std::chrono::steady_clock::now();
    link.hang_up();
    EXPECT_LT(seconds_since(t0), 0.5);
    EXPECT_FALSE(fake.port_open());
}

TEST(LinkOpen, FailuresNameThePortAndTheReason) {
    try {
        ElmLink link(std::string("/dev/no-such-adapter"));
        FAIL() << "opened";
    } catch (const SerialError& e) {
        EXPECT_STREQ(e.what(), "could not open /dev/no-such-adapter: No such file or directory");
    }
    // Not a terminal.
    EXPECT_THROW(ElmLink(std::string("/dev/null")), SerialError);
    EXPECT_THROW(ElmLink(std::string("/dev/null"), 12345), SerialError);
    // No port chosen: the link refuses to start.
    try {
        ElmLink link(std::nullopt);
        FAIL() << "opened";
    } catch (const SerialError& e) {
        EXPECT_NE(std::string(e.what()).find("not open"), std::string::npos) << e.what();
    }
}

TEST(SerialPort, ReadReturnsAsSoonAsBytesArrive) {
    FakeAdapter fake;
    fake.on("X", Reply::raw("ab", 0.05));
    SerialPort port;
    port.open(fake.path(), 38400);
    port.write("X\r", deadline_after(1.0), Interrupt());
    auto t0 = std::chrono::steady_clock::now();
    Bytes got;
    while (got.empty() && seconds_since(t0) < 5) got = port.read(256, 2.0);
    EXPECT_EQ(got, (Bytes{'a', 'b'}));
    EXPECT_LT(seconds_since(t0), 1.5);
}

// Bluetooth nodes of a faked device directory join the listing in name
// order, once each, after what the port library found.
TEST(FindPorts, AddsBluetoothNodesOfTheDeviceDirectory) {
    TempDir dev;
    for (const char* name : {"rfcomm1", "ttyS0", "rfcomm0", "rfcommX"}) dev.write(name, "");
    std::vector<PortInfo> ports{{dev.file("rfcomm1"), "Already known", std::nullopt}};
    add_rfcomm_ports(ports, dev.path.string());
    std::vector<std::string> got;
    for (const auto& p : ports) got.push_back(p.device + " | " + p.description);
    EXPECT_EQ(got, (std::vector<std::string>{dev.file("rfcomm1") + " | Already known",
                                             dev.file("rfcomm0") + " | Bluetooth RFCOMM",
                                             dev.file("rfcommX") + " | Bluetooth RFCOMM"}));
    add_rfcomm_ports(ports, dev.file("missing"));  // an unreadable directory adds nothing
    EXPECT_EQ(ports.size(), 3u);
}

}  // namespace
