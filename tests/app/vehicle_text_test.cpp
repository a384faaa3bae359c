// The rows of Vehicle Information as both faces show them: each module's
// items under its name, the VIN's decoded facts, and every text from the
// vehicle escaped.
#include <gtest/gtest.h>

#include "app/vehicle_text.hpp"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

std::string row(const Rows& rows, const std::string& label) {
    for (const auto& [l, t] : rows)
        if (l == label) return t;
    return "<none>";
}

}  // namespace

TEST(VehicleText, ModulesVinAndEscaping) {
    obdcore::VehicleInfo info;
    obdcore::ModuleInfo engine{"engine", "1FTSW21P47EA00148", {"ENG\x1B[2J"}, {"1791BC82"}, {"ECM\nEngine"}, {}};
    obdcore::ModuleInfo tcm{"transmission", "1FTSW21P47EA0014\x01", {"TCM-1"}, {}, {}, {}};
    info.modules = {engine, tcm};
    info.adapter = "ELM327\r v1.5";
    const Rows rows = app::vehicle_info_rows(info);

    // Position 9 of a North American VIN must be its check digit (3 here).
    EXPECT_EQ(row(rows, "VIN"), "1FTSW21P47EA00148");
    EXPECT_EQ(row(rows, "VIN check digit"), "invalid (position 9 is 4, the check digit works out to 3)");
    EXPECT_EQ(row(rows, "VIN (transmission)"), "1FTSW21P47EA0014\\x01");
    EXPECT_EQ(row(rows, "Calibration IDs (engine)"), "ENG\\x1B[2J");
    EXPECT_EQ(row(rows, "Calibration IDs (transmission)"), "TCM-1");
    EXPECT_EQ(row(rows, "CVNs (engine)"), "1791BC82");
    EXPECT_EQ(row(rows, "CVNs (transmission)"), "<none>");  // a module without the item has no row
    EXPECT_EQ(row(rows, "ECU name (engine)"), "ECM\\x0AEngine");
    EXPECT_EQ(row(rows, "Adapter"), "ELM327\\x0D v1.5");

    // Without headers the modules have no names; a European VIN's position
    // 9 is no check digit and its year is one of two.
    info.modules = {{"", "WVWZZZ1JZXW000001", {}, {}, {}, {}}};
    const Rows plain = app::vehicle_info_rows(info);
    EXPECT_EQ(row(plain, "VIN check digit"), "not used (outside North America position 9 need not be a check digit)");
    EXPECT_EQ(row(plain, "Model year"), "1999");
    EXPECT_EQ(row(plain, "Manufacturer"), "Volkswagen, Europe (WMI WVW)");
    EXPECT_EQ(row(plain, "Calibration IDs"), "not reported");

    EXPECT_EQ(app::vin_problem("1FTSW21P37EA0014"), "16 characters, not 17");
    EXPECT_EQ(app::vin_problem("1FTSW21P37EAI0148"),
              "'I' at position 13 not in the VIN alphabet (digits and capital letters but I, O and Q)");
    EXPECT_EQ(app::vin_problem("1FTSW21P37EA00148"), "");
}
