// The second read of the stored item travels through the text protocol with the reads of its
// spells. FLOAT values come back there to six significant digits only, yet the row and the log
// must show the exact stored floats, as a read through a prepared statement does.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

TEST(ReadAhead, FloatsOfMoreThanSixDigitsStayExact) {
  for (const bool oneAtATime : {false, true}) {
    SCOPED_TRACE(oneAtATime ? "one statement at a time" : "batched");
    TestWorld world;
    // A weapon, whose damage is rescaled and logged with the stored values, and a piece of
    // armor, whose damage columns are written back as stored.
    world.Sql(
        "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, delay, "
        "dmg_min1, dmg_max1, dmg_min2, dmg_max2, spellid_1) VALUES "
        "(21, 'Blade', 2, 7, 3, 100, 2000, 123.456789, 234.567891, 0, 0, 5001), "
        "(22, 'Plate', 4, 4, 3, 100, 0, 16777215, 0.1, 1.00000011920928955, 7.654321e-5, 0);"
        "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, EffectBasePoints_1) "
        "VALUES (5001, 'Edge 10', 6, 22, 9)");
    std::map<std::string, std::string> environment = world.ToolEnvironment();
    if (oneAtATime) environment["VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP"] = "1";
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n2000021,New Blade,150\n2000022,New Plate,150\n");
    const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;

    const std::string scaled = fmt::format(
        "oldMinD\tdmg1: {:.6f}, oldMaxDmg1: {:.6f}", static_cast<double>(123.456789f),
        static_cast<double>(234.567891f));
    ASSERT_FALSE(run.messages.empty());
    EXPECT_NE(run.messages[0].find(scaled), std::string::npos) << run.messages[0];

    const std::string columns =
        "CONCAT_WS('|', CAST(dmg_min1 AS DOUBLE), CAST(dmg_max1 AS DOUBLE), "
        "CAST(dmg_min2 AS DOUBLE), CAST(dmg_max2 AS DOUBLE))";
    EXPECT_EQ(world.Value("SELECT " + columns + " FROM item_template_new_vendor WHERE entry = "
                          "2000022"),
              world.Value("SELECT " + columns + " FROM item_template WHERE entry = 22"));
  }
}

}  // namespace
}  // namespace valdrith::testing
