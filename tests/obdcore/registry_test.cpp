#include <gtest/gtest.h>

#include <cmath>

#include "registry.hpp"

using namespace obdcore;

namespace {

Pid thresholds(std::optional<Number> wh, std::optional<Number> rh, std::optional<Number> wl,
               std::optional<Number> rl) {
    Pid p{"K", "K"};
    p.warn_hi = wh;
    p.redline_hi = rh;
    p.warn_lo = wl;
    p.redline_lo = rl;
    return p;
}

}  // namespace

TEST(PidZone, ClassifiesCriticalFirstHighBeforeLowInclusive) {
    struct Case {
        Pid pid;
        std::optional<Number> v;
        const char* zone;
    };
    const Pid hi = thresholds(90, 100, {}, {});
    const Case cases[] = {
        {hi, std::nullopt, "ok"},
        {hi, 89.9, "ok"},
        {hi, 90, "warn"},
        {hi, 99.9, "warn"},
        {hi, 100, "crit"},
        {thresholds(0, {}, {}, 10), 5, "crit"},  // critical wins over warning
        {thresholds({}, {}, 0, {}), 0, "warn"},  // a zero threshold is present
        {thresholds({}, {}, 0, {}), 0.5, "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.pid.zone(c.v), c.zone) << (c.v ? c.v->text() : "absent");
}

TEST(PidRegistry, LastDefinitionWinsAtFirstPosition) {
    Profile prof;
    prof.pids = {Pid{"A", "first"}, Pid{"B", "b"}, Pid{"A", "second"}};
    prof.pids[2].group = "fuel";
    prof.presets = Json::object({{"p", Json::array({Json::string("X"), Json::string("Y"), Json::string("X")})},
                                 {"q", Json::array({Json::string("A")})}});
    prof.pids.push_back(Pid{"X", "x"});
    PidRegistry reg(prof);

    auto all = reg.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->key, "A");
    EXPECT_EQ(all[0]->name, "second");
    EXPECT_EQ(all[1]->key, "B");
    EXPECT_EQ(reg.group("fuel").size(), 1u);
    EXPECT_EQ(reg.get("nope"), nullptr);

    auto p = reg.preset("p");  // Y is unknown, X twice stays twice
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0]->key, "X");
    EXPECT_EQ(p[1]->key, "X");
    EXPECT_TRUE(reg.preset("missing").empty());
    EXPECT_EQ(reg.preset_names(), (std::vector<std::string>{"p", "q"}));
}

TEST(DtcDatabase, UnknownCodeGivesFallbackWithoutStoringIt) {
    Profile prof;
    prof.dtcs = {Dtc{"P0148", "Fuel delivery error", "powertrain", true}};
    DtcDatabase db(prof);

    Dtc u = db.get("P9999");
    EXPECT_EQ(u.code, "P9999");
    EXPECT_EQ(u.desc, "(unknown - look up this code)");
    EXPECT_EQ(u.system, "powertrain");
    EXPECT_FALSE(u.no_start);
    EXPECT_EQ(u.causes, "");
    EXPECT_EQ(db.all().size(), 1u);

    EXPECT_TRUE(db.get("P0148").no_start);
    EXPECT_EQ(db.get("p0148").desc, "(unknown - look up this code)");  // case matters
}

TEST(Number, ComparesAcrossKindsExactly) {
    EXPECT_TRUE(Number(5) == Number(5.0));
    EXPECT_FALSE(Number(5).identical(Number(5.0)));
    EXPECT_TRUE(Number(std::int64_t{9007199254740993}) > Number(9007199254740992.0));
    EXPECT_TRUE(Number(-1) < Number(-0.5));
    EXPECT_FALSE(Number(1) < Number(std::nan("")));
    EXPECT_FALSE(Number(1) > Number(std::nan("")));
}

TEST(Number, RealTextForm) {
    const std::pair<double, const char*> cases[] = {
        {82.0, "82.0"},         {0.1 + 0.2, "0.30000000000000004"}, {1e-05, "1e-05"},
        {0.0001, "0.0001"},     {1e16, "1e+16"},                    {1e15, "1000000000000000.0"},
        {-0.0, "-0.0"},         {147.05999999999997, "147.05999999999997"},
        {1.5e300, "1.5e+300"},  {INFINITY, "inf"},                  {-INFINITY, "-inf"},
        {123456.789, "123456.789"},
    };
    for (auto [d, text] : cases) EXPECT_EQ(real_text(d), text);
    EXPECT_EQ(real_text(std::nan("")), "nan");
    EXPECT_EQ(Number(82).text(), "82");
    EXPECT_EQ(Number(-3).text(), "-3");
}
