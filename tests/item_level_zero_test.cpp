// Item levels of 0 and below, stored or listed (a blank ItemLevel cell counts as 0): no level
// ratio is formed from them. A weapon keeps its damage; an item with spells ends its row before
// any write. The server's sql_mode makes no difference: a strict server would refuse an absurd
// value, a lenient one would store it clamped, and neither is ever sent one.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/private_server.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// A helm and an axe sharing spell 5001, a charm carrying it from level 0, a staff at level 0 and
// a dagger without spells, and a second helm with the spell.
constexpr const char* kWorld =
    "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
    "material, delay, dmg_min1, dmg_max1, spellid_1) VALUES "
    "(21, 'Charm', 4, 1, 3, 0, 0, 7, 0, 0, 0, 5001),"
    "(22, 'Axe', 2, 1, 4, 100, 0, 1, 2600, 100, 150, 5001),"
    "(23, 'Staff', 2, 10, 3, 0, 0, 1, 3000, 50, 80, 0),"
    "(24, 'Helm', 4, 4, 3, 100, 500, 6, 0, 0, 0, 5001),"
    "(25, 'Dagger', 2, 4, 4, 100, 0, 1, 1800, 20, 35, 0),"
    "(26, 'Old Helm', 4, 4, 3, 100, 500, 6, 0, 0, 0, 5001);"
    "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, EffectBasePoints_1) "
    "VALUES (5001, 'Ward 10', 6, 22, 9)";

constexpr const char* kList =
    "entry,name,ItemLevel\n"
    "2000024,New Helm,200\n"
    "2000021,New Charm,200\n"
    "2000022,New Axe,\n"
    "2000023,New Staff,150\n"
    "2000025,New Dagger,\n"
    "2000026,Sunken Helm,-5\n";

TEST(ItemLevelZero, FormsNoRatioAndStoresNothingAbsurdInAStrictOrALenientMode) {
  PrivateServer server;
  ASSERT_TRUE(server.Started());
  server.Sql(kWorld);

  const std::vector<std::string> expectedLines{
      "Successfully copied spell 5001 to spells_new_vendor",
      "  with new ID: 3005001",
      "Successfully wrote item 2000024 - New Helm to database",
      "Cannot scale spells for item 2000021 - New Charm: the stored original item's ItemLevel is "
      "0, not above 0",
      "Failed to scale DPS: Item (Entry: 22, Name: 'New Axe'): Cannot scale DPS: level is 0, not "
      "above 0",
      "Cannot scale spells for item 2000022 - New Axe: the new item's ItemLevel is 0, not above 0",
      "Failed to scale DPS: Item (Entry: 23, Name: 'New Staff'): Cannot scale DPS: oldLevel is 0, "
      "not above 0",
      "Successfully wrote item 2000023 - New Staff to database",
      "Failed to scale DPS: Item (Entry: 25, Name: 'New Dagger'): Cannot scale DPS: level is 0, "
      "not above 0",
      "Successfully wrote item 2000025 - New Dagger to database",
      "Cannot scale spells for item 2000026 - Sunken Helm: the new item's ItemLevel is -5, not "
      "above 0",
  };
  // The weapons keep their stored damage; the helm is stored at its new level. Only the helm's
  // spell copy is stored, scaled from level 100 to 200 at quality 3 and tier 1: (9 × 2) × 1.1
  // = 19.8, so 19. The axe that shares it, with no level, does not overwrite it.
  const std::vector<Row> expectedItems{
      {"2000023", "New Staff", "150", "50", "80"},
      {"2000024", "New Helm", "200", "0", "0"},
      {"2000025", "New Dagger", "0", "20", "35"},
  };
  const std::vector<Row> expectedSpells{{"3005001", "Ward 20", "19"}};

  for (const char* mode : {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO", ""}) {
    SCOPED_TRACE(fmt::format("sql_mode '{}'", mode));
    server.Sql(fmt::format("SET GLOBAL sql_mode = '{}'; DELETE FROM item_template_new_vendor; "
                           "DELETE FROM spells_new_vendor",
                           mode));
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", kList);
    const ToolRun run = RunTool({"-filename", "items.csv"}, server.ToolEnvironment(), dir);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.messages, expectedLines) << run.standardError;
    EXPECT_EQ(server.Query("SELECT entry, name, itemlevel, dmg_min1, dmg_max1 FROM "
                           "item_template_new_vendor ORDER BY entry"),
              expectedItems);
    EXPECT_EQ(server.Query("SELECT ID, name_lang_enUS, EffectBasePoints_1 FROM spells_new_vendor"),
              expectedSpells);
  }
}

}  // namespace
}  // namespace valdrith::testing
