// The ELM327 link through the real serial layer against a fake adapter on
// a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "fakes/fake_adapter.hpp"
#include "fakes/temp_dir.hpp"
#include "link/elm_link.hpp"

using namespace obdcore;
using obdcore::testing::FakeAdapter;
using obdcore::testing::Reply;

namespace {

using Lines = std::vector<std::string>;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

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
        {"garbage and NUL bytes", "0105", Reply::raw(std::string("\x80\xFF\0\x01 41 05\r\xFE\r>", 14)), false,
         {std::string("\xEF\xBF\xBD\xEF\xBF\xBD\0\x01 41 05", 14), "\xEF\xBF\xBD"}},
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
    EXPECT_LE(lines[0].size(), ElmLink::MAX_ANSWER_BYTES);
    EXPECT_EQ(link->read_m22("1446"), std::nullopt);

    // A megabyte that does end in a prompt still ends the exchange at once.
    fake.on("0100", Reply::raw(std::string(1 << 20, 'Z') + "\r>"));
    t0 = std::chrono::steady_clock::now();
    link->cmd("0100", 0.0, 4.0);
    EXPECT_LT(seconds_since(t0), 3.0);
}

TEST_F(LinkTest, InitSendsTheConfigurationInOrder) {
    fake.on("ATZ", Reply::raw("ATZ\r\r\rELM327 v1.5\r\r>"));
    fake.otherwise([](const std::string&) { return Reply::lines({"OK"}); });
    link->init();
    EXPECT_EQ(fake.received(), (Lines{"ATZ", "ATE0", "ATL0", "ATS0", "ATH0", "ATAT1", "ATSP0"}));
    link->fast_timing(true);
    link->fast_timing(false);
    auto all = fake.received();
    EXPECT_EQ(Lines(all.begin() + 7, all.end()), (Lines{"ATAT2", "ATST19", "ATAT1", "ATST32"}));
}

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
        {"m01 two ECUs", "010C", Reply::lines({"410C1AF8", "410C1AF0"}), Bytes{0x1A, 0xF8}},
        {"m01 search first", "0105", Reply::lines({"SEARCHING...", "41057A"}), Bytes{0x7A}},
        {"m01 no prompt", "0105", Reply::lines({"41057A"}, false), Bytes{0x7A}},
        {"m22", "221446", Reply::lines({"62144603B3"}), Bytes{0x03, 0xB3}},
        {"m22 no payload", "221446", Reply::lines({"621446"}), std::nullopt},
        {"m22 negative", "221446", Reply::lines({"7F2231"}), std::nullopt},
        {"m22 multi-frame", "221446", Reply::lines({"00A", "0:6214460102", "1:030405"}), Bytes{1, 2, 3, 4, 5}},
        {"m22 garbage", "221446", Reply::lines({"\x80\x80\xFF", std::string("62\0" "1446", 7)}), std::nullopt},
        {"m22 separators only", "221446", Reply::lines({" \t\x1c\x1d\x1e\x1f "}), std::nullopt},
    };
    for (auto& c : cases) {
        fake.on(c.command, c.reply);
        auto got = c.command[0] == '2' ? link->read_m22(c.command.substr(2), 0.3)
                                       : link->read_m01(c.command.substr(2), c.command == "010C" ? 2 : 1, 0.3);
        EXPECT_EQ(got, c.bytes) << c.what;
    }
    EXPECT_EQ(fake.count("010C"), 6);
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
    EXPECT_EQ(fake.count("0100"), 1);
    EXPECT_EQ(link->protocol(), "A6");
    EXPECT_TRUE(link->is_can());
}

TEST_F(LinkTest, ConnectSucceedsOnTheSecondAttempt) {
    fake.queue("0100", Reply::lines({"SEARCHING...", "UNABLE TO CONNECT"}));
    fake.queue("0100", Reply::lines({"41 00 BE 3E B8 11"}));
    fake.on("ATDPN", Reply::lines({"A3"}));
    EXPECT_TRUE(link->connect());
    EXPECT_EQ(fake.count("0100"), 2);
    EXPECT_EQ(link->protocol(), "A3");
    EXPECT_FALSE(link->is_can());
}

TEST_F(LinkTest, ConnectGivesUpAfterThreeAttemptsWithPauses) {
    fake.on("0100", Reply::lines({"UNABLE TO CONNECT"}));
    fake.on("ATDPN", Reply::lines({}));  // a prompt without a line
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(link->connect());
    EXPECT_GE(seconds_since(t0), 1.5);  // three 0.5 s pauses
    EXPECT_EQ(fake.count("0100"), 3);
    EXPECT_EQ(fake.count("ATDPN"), 1);
    EXPECT_EQ(link->protocol(), "?");
}

TEST_F(LinkTest, TroubleCodes) {
    fake.on("ATDPN", Reply::lines({"A6"}));
    fake.on("0100", Reply::lines({"4100BE3EB811"}));
    ASSERT_TRUE(link->connect());
    struct Case {
        const char* what;
        Reply reply;
        std::vector<std::string> codes;
    } cases[] = {
        {"CAN multi-frame", Reply::lines({"00A", "0:430401480235", "1:0087C100000000"}), {"P0148", "P0235", "P0087", "U0100"}},
        {"no data", Reply::lines({"NO DATA"}), {}},
        {"search then no data", Reply::lines({"SEARCHING...", "NO DATA"}), {}},
        {"unable", Reply::lines({"UNABLE TO CONNECT"}), {}},
        {"negative", Reply::lines({"7F0311"}), {"C3F03"}},
        {"silence", Reply::none(), {}},
    };
    for (auto& c : cases) {
        fake.on("03", c.reply);
        EXPECT_EQ(link->read_dtcs("03", 0x43, 0.3), c.codes) << c.what;
    }

    // A non-CAN protocol reads line by line.
    fake.on("ATDPN", Reply::lines({"A3"}));
    fake.on("0100", Reply::lines({"4100BE3EB811"}));
    ASSERT_TRUE(link->connect());
    fake.on("07", Reply::lines({"SEARCHING...", "47013301480000", "470148C1000000"}));
    EXPECT_EQ(link->read_dtcs("07", 0x47, 0.3), (std::vector<std::string>{"P0133", "P0148", "U0100"}));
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

// Requests for what describes the vehicle go out as they are, with the
// adapter's lines back; a request that is not hex never reaches the adapter.
TEST_F(LinkTest, QueryAndAdapterVersion) {
    fake.on("0902", Reply::lines({"014", "0: 49 02 01 31 46 54", "1: 53 57 32 31 50 33 37", "2: 45 41 30 30 31 34 38"}));
    fake.on("ATI", Reply::lines({"ELM327 v1.5"}));
    EXPECT_EQ(link->query("0902"), (Lines{"014", "0: 49 02 01 31 46 54", "1: 53 57 32 31 50 33 37",
                                          "2: 45 41 30 30 31 34 38"}));
    EXPECT_EQ(link->adapter_version(), "ELM327 v1.5");
    for (const char* bad : {"0902\rATZ", "AT Z", "ATZ", "090", ""}) EXPECT_TRUE(link->query(bad).empty()) << bad;
    EXPECT_EQ(fake.received(), (Lines{"0902", "ATI"}));
}

TEST_F(LinkTest, VerboseTrace) {
    link->verbose = true;
    fake.on("ATRV", Reply::lines({"12.5V"}));
    ::testing::internal::CaptureStdout();
    link->cmd("ATRV");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "    [TX 'ATRV'] -> '12.5V\\r\\r>'\n");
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
    port.open(fake.path(), 38400, 2.0);
    port.write("X\r");
    auto t0 = std::chrono::steady_clock::now();
    Bytes got;
    while (got.empty() && seconds_since(t0) < 5) got = port.read(256);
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
