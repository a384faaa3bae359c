// The ELM327 link against a scripted vehicle behind a fake adapter on a
// pseudo-terminal: how requests go out (expected-answer count, batches),
// the fallbacks when the adapter or the vehicle misbehaves, several ECUs,
// late answers, and trouble codes per module. Latencies are a few
// milliseconds; nothing here asserts on time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "fakes/fake_vehicle.hpp"
#include "link/elm_link.hpp"
#include "link/vehicle_reads.hpp"

using namespace obdcore;
using namespace obdcore::testing;

namespace obdcore {
inline void PrintTo(const TroubleCode& c, std::ostream* os) { *os << c.code << '/' << c.module; }
inline void PrintTo(const Message& m, std::ostream* os) { *os << static_cast<int>(m.level) << ':' << m.text; }
}  // namespace obdcore

namespace {

using Results = std::vector<std::optional<Bytes>>;
using Codes = std::vector<TroubleCode>;

FakeVehicleOptions quick(FakeVehicleOptions o = {}) {
    o.closing_wait = 0.02;
    return o;
}

// A fake vehicle and a link connected to it the way a session connects.
struct Connected {
    FakeVehicle car;
    std::shared_ptr<CollectMessages> messages = std::make_shared<CollectMessages>();
    std::unique_ptr<ElmLink> link;

    explicit Connected(FakeVehicleOptions o = quick(), std::vector<FakeEcu> ecus = {engine_ecu(0.003)})
        : car(std::move(o), std::move(ecus)), link(std::make_unique<ElmLink>(car.path())) {
        link->set_messages(messages);
        connected = link->connect();
    }
    std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const auto& m : messages->take())
            if (m.level == MessageLevel::warning) out.push_back(m.text);
        return out;
    }
    // Requests sent since the last call.
    std::vector<std::string> sent() {
        auto all = car.obd_requests();
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
        seen = all.size();
        return out;
    }
    bool connected = false;
    std::size_t seen = 0;
};

const std::vector<M01Request> SIX{{"0C", 2}, {"0D", 1}, {"05", 1}, {"0B", 1}, {"0F", 1}, {"11", 1}};
const Results SIX_VALUES{Bytes{0x1A, 0xF8}, Bytes{0x32}, Bytes{0x7B}, Bytes{0x65}, Bytes{0x44}, Bytes{0x26}};

TEST(ElmLinkModes, ProbedOnceAtConnect) {
    struct Case {
        const char* what;
        FakeVehicleOptions options;
        RequestMode mode;
        std::vector<std::string> probes;
    } cases[] = {
        {"current adapter on CAN", quick(), {true, true}, {"0100", "0100", "01001", "010020"}},
        {"no answer count", quick({.takes_count = false}), {true, false}, {"0100", "0100", "01001", "010020"}},
        {"no batches", quick({.takes_batches = false}), {false, true}, {"0100", "0100", "01001", "010020"}},
        {"old adapter", quick({.takes_count = false, .takes_batches = false}), {false, false},
         {"0100", "0100", "01001", "010020"}},
        {"older protocol: never batched", quick({.protocol = "3"}), {false, true}, {"0100", "0100", "01001"}},
    };
    for (auto& c : cases) {
        Connected v(c.options);
        ASSERT_TRUE(v.connected) << c.what;
        EXPECT_EQ(v.link->request_mode(), c.mode) << c.what;
        EXPECT_EQ(v.sent(), c.probes) << c.what;
    }
}

// The count a request gets is the number of frames its answers took when
// it went without one; the first time of every request goes without.
TEST(ElmLinkModes, CountLearnedPerRequest) {
    Connected v;
    v.sent();
    EXPECT_EQ(v.link->read_m01("0C", 2), (Bytes{0x1A, 0xF8}));
    EXPECT_EQ(v.link->read_m01("0c", 2), (Bytes{0x1A, 0xF8}));
    EXPECT_EQ(v.link->read_m01_many(SIX), SIX_VALUES);
    EXPECT_EQ(v.link->read_m01_many(SIX), SIX_VALUES);
    // Answered by a block of three frames: "00E", then frames 0 to 2.
    EXPECT_EQ(v.sent(), (std::vector<std::string>{"010C", "010C1", "010C0D050B0F11", "010C0D050B0F113"}));
    EXPECT_TRUE(v.warnings().empty());
}

// Up to six PIDs a request; a PID named twice goes once; a PID the vehicle
// does not answer fails alone, and batching stays on.
TEST(ElmLinkModes, BatchesOfSix) {
    Connected v;
    v.sent();
    std::vector<M01Request> eight = SIX;
    eight.push_back({"0c", 1});
    eight.push_back({"2F", 1});
    Results want = SIX_VALUES;
    want.push_back(Bytes{0x1A});
    want.push_back(std::nullopt);
    for (int round = 0; round < 4; ++round) EXPECT_EQ(v.link->read_m01_many(eight), want) << round;
    auto sent = v.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "010C0D050B0F113"), 3);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "012F"), 4);
    EXPECT_EQ(v.link->request_mode(), (RequestMode{true, true}));
}

TEST(ElmLinkModes, OldAdapterReadsOneByOneWithoutCount) {
    Connected v(quick({.takes_count = false, .takes_batches = false}));
    v.sent();
    EXPECT_EQ(v.link->read_m01_many(SIX), SIX_VALUES);
    EXPECT_EQ(v.sent(), (std::vector<std::string>{"010C", "010D", "0105", "010B", "010F", "0111"}));
    EXPECT_TRUE(v.warnings().empty());
}

// An adapter that passed the probe and later answers "?" to the count:
// the read still succeeds, and the count stays off for the session.
TEST(ElmLinkModes, CountRefusedLaterFallsBack) {
    Connected v;
    v.link->read_m01("0C", 2);
    v.car.set_options(quick({.takes_count = false}));
    v.sent();
    EXPECT_EQ(v.link->read_m01("0C", 2), (Bytes{0x1A, 0xF8}));
    EXPECT_EQ(v.link->read_m01("0C", 2), (Bytes{0x1A, 0xF8}));
    EXPECT_EQ(v.sent(), (std::vector<std::string>{"010C1", "010C", "010C"}));
    EXPECT_EQ(v.link->request_mode(), (RequestMode{true, false}));
    EXPECT_EQ(v.warnings(), std::vector<std::string>{
                                "The adapter stopped taking the expected-answer count: requests wait for its closing "
                                "time-out from now on."});
}

TEST(ElmLinkModes, BatchRefusedLaterFallsBack) {
    Connected v;
    v.car.set_options(quick({.takes_batches = false}));
    EXPECT_EQ(v.link->read_m01_many(SIX), SIX_VALUES);
    EXPECT_EQ(v.link->read_m01_many(SIX), SIX_VALUES);
    EXPECT_EQ(v.link->request_mode(), (RequestMode{false, true}));
    EXPECT_EQ(v.warnings(), std::vector<std::string>{
                                "The adapter refused a request for several signals: one signal per request from now on."});
}

// An ECU that answers batched requests with their first PID only: every
// value still arrives (the rest alone), and after three such batches the
// link asks one PID at a time.
TEST(ElmLinkModes, IncompleteBatchesTurnBatchingOff) {
    FakeEcu ecu = engine_ecu(0.003);
    ecu.batches_incomplete = true;
    Connected v(quick(), {ecu});
    for (int round = 0; round < 4; ++round) EXPECT_EQ(v.link->read_m01_many(SIX), SIX_VALUES) << round;
    EXPECT_EQ(v.link->request_mode(), (RequestMode{false, true}));
    EXPECT_EQ(v.warnings(), std::vector<std::string>{"The vehicle answered requests for several signals incompletely: "
                                                     "one signal per request from now on."});
    v.sent();
    v.link->read_m01_many(SIX);
    EXPECT_EQ(v.sent().size(), 6u);
}

// Two ECUs answer: the first complete answer that echoes the request
// counts, and the count covers both answers.
TEST(ElmLinkModes, TwoEcusAnswer) {
    FakeEcu transmission;
    transmission.header = "7E9";
    transmission.latency = 0.001;
    transmission.m01 = {{0x00, {0x98, 0x18, 0x00, 0x01}}, {0x05, {0x80}}, {0x0D, {0x33}}};
    Connected v(quick(), {engine_ecu(0.006), transmission});
    ASSERT_TRUE(v.connected);
    v.sent();
    EXPECT_EQ(v.link->read_m01("05", 1), Bytes{0x80});
    EXPECT_EQ(v.link->read_m01("05", 1), Bytes{0x80});
    EXPECT_EQ(v.link->read_m01("0C", 2), (Bytes{0x1A, 0xF8}));
    EXPECT_EQ(v.link->read_m01("0C", 2), (Bytes{0x1A, 0xF8}));
    EXPECT_EQ(v.sent(), (std::vector<std::string>{"0105", "01052", "010C", "010C1"}));
    // Batched: each PID from the first answer holding it.
    Results want = SIX_VALUES;
    want[1] = Bytes{0x33};
    want[2] = Bytes{0x80};
    for (int round = 0; round < 3; ++round) EXPECT_EQ(v.link->read_m01_many(SIX), want) << round;
    EXPECT_EQ(v.link->request_mode(), (RequestMode{true, true}));
    EXPECT_TRUE(v.warnings().empty());
}

// A late answer to an earlier request (fuel level, 2F) arrives first and,
// with a count, takes the place of a frame of the real answer. The echo
// check rejects it, the request goes again without the count, and the
// value is right; after three such misreads the count stays off.
TEST(ElmLinkModes, LateStrayAnswersNeverGiveAWrongValue) {
    Connected v;
    v.link->read_m01("0C", 2);
    v.link->read_m01_many(SIX);
    int reads = 0;
    for (; reads < 20 && v.link->request_mode().answer_count; ++reads) {
        v.car.stray("412F99");
        if (reads % 2)
            EXPECT_EQ(v.link->read_m01_many(SIX), SIX_VALUES) << reads;
        else
            EXPECT_EQ(v.link->read_m01("0C", 2), (Bytes{0x1A, 0xF8})) << reads;
    }
    EXPECT_LT(reads, 20);
    EXPECT_EQ(v.link->request_mode(), (RequestMode{true, false}));
    EXPECT_EQ(v.warnings(), std::vector<std::string>{"Answers went missing with the expected-answer count: requests wait "
                                                     "for the adapter's closing time-out from now on."});
    // Without the count, a late answer in the reply is skipped; one to an
    // earlier request of the same PID is that PID's answer, only older.
    v.car.stray("410C0000");
    v.car.stray("412F99");
    EXPECT_EQ(v.link->read_m01("0D", 1), Bytes{0x32});
    v.car.stray("410D37");
    EXPECT_EQ(v.link->read_m01("0D", 1), Bytes{0x37});
}

// ---- trouble codes per module ------------------------------------------------

FakeEcu with_codes(FakeEcu e, std::vector<std::string> stored, std::vector<std::string> permanent = {}) {
    e.codes["03"] = std::move(stored);
    e.codes["0A"] = std::move(permanent);
    return e;
}

TEST(ElmLinkCodes, EachCodeWithItsModule) {
    struct Case {
        const char* what;
        FakeVehicleOptions options;
        std::string engine, transmission;
        Codes stored;
    } cases[] = {
        {"11-bit CAN", quick(), "7E8", "7E9",
         {{"P0148", "engine"}, {"P0700", "transmission"}, {"U0100", "transmission"}}},
        {"29-bit CAN", quick({.protocol = "7"}), "18DAF110", "18DAF118",
         {{"P0148", "18DAF110"}, {"P0700", "18DAF118"}, {"U0100", "18DAF118"}}},
        {"older protocol", quick({.protocol = "3"}), "10", "18", {{"P0148", "10"}, {"P0700", "18"}, {"U0100", "18"}}},
        {"headers refused", quick({.takes_headers = false}), "7E8", "7E9",
         {{"P0148", ""}, {"P0700", ""}, {"U0100", ""}}},
    };
    for (auto& c : cases) {
        FakeEcu transmission = with_codes(engine_ecu(0.006, c.transmission), {"P0700", "U0100"}, {"P0700"});
        Connected v(c.options, {with_codes(engine_ecu(0.002, c.engine), {"P0148"}), transmission});
        ASSERT_TRUE(v.connected) << c.what;
        EXPECT_EQ(v.link->read_dtcs("03", 0x43, 1.0), c.stored) << c.what;
        EXPECT_EQ(v.link->read_dtcs("07", 0x47, 1.0), Codes{}) << c.what;
        // Clearing goes to every module; the permanent code stays with its own.
        EXPECT_TRUE(v.link->clear_dtcs()) << c.what;
        EXPECT_EQ(v.link->read_dtcs("03", 0x43, 1.0), Codes{}) << c.what;
        EXPECT_EQ(v.link->read_dtcs("0A", 0x4A, 1.0), (Codes{{"P0700", c.stored[1].module}})) << c.what;
        // Headers are off again for polling.
        EXPECT_EQ(v.link->read_m01("0C", 2), (Bytes{0x1A, 0xF8})) << c.what;
        auto at = v.car.adapter().received();
        EXPECT_EQ(std::count(at.begin(), at.end(), "ATH1"), c.options.takes_headers ? 4 : 1) << c.what;
    }
}

// Starts a code read that the vehicle answers, with headers, only after
// 0.8 s; gives it up after 0.2 s, then waits until the late answer has
// come and gone.
void cancel_slow_code_read(Connected& v) {
    v.car.adapter().on("03", Reply::raw("7E8 04 43 01 01 48\r\r>", 0.8));
    auto task = std::make_shared<std::atomic<bool>>(false);
    v.link->set_task_cancel(task);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        task->store(true);
    });
    EXPECT_THROW(v.link->read_dtcs("03", 0x43, 5.0), Cancelled);
    canceller.join();
    v.link->set_task_cancel(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
}

// A code read given up on while the vehicle is slow leaves headers on in
// the adapter; the next poll turns them off first, once.
TEST(ElmLinkCodes, CancelledReadTurnsHeadersOffBeforeTheNextPoll) {
    Connected v;
    ASSERT_TRUE(v.connected);
    cancel_slow_code_read(v);

    EXPECT_EQ(v.link->read_m01("0C", 2, 2.0), (Bytes{0x1A, 0xF8}));
    EXPECT_EQ(v.link->read_m01("0D", 1, 2.0), (Bytes{0x32}));
    auto at = v.car.adapter().received();
    auto read = std::find(at.begin(), at.end(), "03");
    ASSERT_NE(read, at.end());
    EXPECT_EQ(std::vector<std::string>(read, at.end()), (std::vector<std::string>{"03", "ATH0", "010C", "010D"}));
}

// The reads that describe the vehicle after a code read given up on: the
// headers the adapter may still send are turned off first, and the answers
// are read in the form the adapter then sends. An adapter that does not
// confirm ATH0 is taken to send headers still, and its answers are read
// with them.
TEST(ElmLinkCodes, VehicleReadsAfterACancelledCodeReadReadTheHeadersRight) {
    for (bool confirms : {true, false}) {
        SCOPED_TRACE(confirms ? "ATH0 confirmed" : "ATH0 unanswered");
        Connected v;
        ASSERT_TRUE(v.connected);
        ElmLink::Timeouts t;
        t.at = 0.2;
        v.link->set_timeouts(t);
        if (!confirms) v.car.adapter().on("ATH0", Reply::none());
        cancel_slow_code_read(v);

        // engine_ecu's bitmap: BE 3E B8 11, then nothing at 0120.
        const PidSet want{0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0D,
                          0x0E, 0x0F, 0x11, 0x13, 0x14, 0x15, 0x1C, 0x20};
        EXPECT_EQ(read_supported_pids(*v.link), want);
        EXPECT_EQ(v.link->headers_on(), !confirms);
        auto at = v.car.adapter().received();
        auto read = std::find(at.begin(), at.end(), "03");
        ASSERT_NE(read, at.end());
        const std::vector<std::string> after(read, at.end());
        if (confirms)
            EXPECT_EQ(after, (std::vector<std::string>{"03", "ATH0", "0100", "0120"}));
        else
            EXPECT_EQ(after, (std::vector<std::string>{"03", "ATH0", "0100", "ATH0", "0120"}));
    }
}

TEST(ElmLinkCodes, TwoEcusWithoutCodesHaveNoPhantoms) {
    Connected v(quick(), {engine_ecu(0.002), engine_ecu(0.004, "7E9")});
    for (auto [mode, svc] : {std::pair{"03", 0x43}, {"07", 0x47}, {"0A", 0x4A}})
        EXPECT_EQ(v.link->read_dtcs(mode, svc, 1.0), Codes{}) << mode;
}

TEST(ElmLinkCodes, RepliesWithNulBytesStillRead) {
    Connected v(quick({.nul_before_reply = true}), {with_codes(engine_ecu(0.002), {"P0148"})});
    ASSERT_TRUE(v.connected);
    EXPECT_EQ(v.link->read_dtcs("03", 0x43, 1.0), (Codes{{"P0148", "engine"}}));
    EXPECT_EQ(v.link->read_m01("0C", 2), (Bytes{0x1A, 0xF8}));
}

}  // namespace
