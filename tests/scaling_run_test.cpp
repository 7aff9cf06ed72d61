// One run of the built tool over a small world of armor, weapons and an item with stats: the
// rescaled values as they are stored, the damage lines, and the weapon that ends the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

std::string DamageLine(const std::string& entryAndName, const std::string& ranges) {
  return "Successfully scaled DPS for item " + entryAndName + " to oldMinD\tdmg1: " + ranges;
}

std::string StoredLine(const std::string& entryAndName) {
  return "Successfully wrote item " + entryAndName + " to database";
}

struct ScalingRun : ::testing::Test {
  void SetUp() override {
    world.Sql(
        "INSERT INTO item_template (entry, name, displayid, class, subclass, Quality, itemlevel, "
        "armor, material, delay, dmg_min1, dmg_max1, dmg_min2, dmg_max2, stat_type1, stat_value1, "
        "stat_type2, stat_value2, stat_type3, stat_value3, stat_type4, stat_value4, stat_type5, "
        "stat_value5, stat_type6, stat_value6, stat_type7, stat_value7) VALUES "
        // armor, rescaled by 200 × 1.4 × 9.0
        "(1, 'Vest', 1, 4, 4, 4, 150, 100, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
        "0, 0),"
        // plate has no material modifier: the armor stays
        "(6, 'Plate', 1, 4, 5, 4, 150, 80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
        "0, 0),"
        // one damage range, at the same level and from level 100
        "(2, 'Dagger', 1, 2, 4, 4, 200, 0, 1, 2600, 100, 150, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
        "0, 0, 0, 0),"
        "(3, 'Old Dagger', 1, 2, 4, 4, 100, 0, 1, 2600, 100, 150, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
        "0, 0, 0, 0, 0, 0),"
        // two damage ranges
        "(4, 'Axe', 1, 2, 2, 2, 100, 0, 1, 1500, 50, 80, 10, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
        "0, 0, 0),"
        // stats only; slot 4 has type 0 and slot 6 value 0, so both stay
        "(5, 'Ring', 1, 4, 0, 3, 100, 0, 1, 0, 0, 0, 0, 0, 7, 20, 12, 30, 38, 100, 0, 50, 7, -10, "
        "15, 0, 15, 40),"
        // a weapon without a delay keeps its damage
        "(9, 'Rusty Dagger', 1, 2, 4, 4, 100, 0, 1, NULL, 10, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
        "0, 0, 0, 0, 0),"
        // a weapon subclass without a damage modifier
        "(14, 'Odd Blade', 1, 2, 14, 4, 100, 0, 1, 2000, 10, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
        "0, 0, 0, 0, 0)");
  }
  ToolRun Run(const std::string& list, const std::vector<std::string>& extraArgs = {}) {
    return RunOnList(world, dir, list, extraArgs);
  }
  std::vector<Row> Stored(const std::string& columns) const {
    return world.Query("SELECT entry, " + columns + " FROM item_template_new_vendor ORDER BY entry");
  }
  TestWorld world;
  const std::string dir = MakeWorkDir();
};

TEST_F(ScalingRun, StoresArmorDamageAndStatsAsTheRulesGive) {
  const ToolRun run = Run(
      "entry,name,ItemLevel\n"
      "2000001,Vest of Testing,200\n"
      "2000006,Plate of Testing,200\n"
      "2000002,Dagger of Testing,200\n"
      "2000003,Dagger Reforged,200\n"
      "2000004,Axe of Testing,100\n"
      "2000005,Ring of Testing,120\n"
      "2000009,Rusty Dagger of Testing,200\n",
      {"-tier", "4"});
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  const std::vector<std::string> expected = {
      StoredLine("2000001 - Vest of Testing"),
      // The armor line shows the item as it stands before its new entry is set.
      "Item (Entry: 6, Name: 'Plate of Testing'): Could not scale armor. Issues: invalid "
      "Subclass key for MaterialModifier: 5. Original Armor: 80",
      StoredLine("2000006 - Plate of Testing"),
      DamageLine("2000002 - Dagger of Testing",
                 "100.000000, oldMaxDmg1: 150.000000, minDmg1: 296.000000, maxDmg1: 571.000000"),
      StoredLine("2000002 - Dagger of Testing"),
      DamageLine("2000003 - Dagger Reforged",
                 "100.000000, oldMaxDmg1: 150.000000, minDmg1: 597.000000, maxDmg1: 1150.000000"),
      StoredLine("2000003 - Dagger Reforged"),
      DamageLine("2000004 - Axe of Testing",
                 "50.000000, oldMaxDmg1: 80.000000, minDmg1: 61.000000, maxDmg1: 112.000000"),
      StoredLine("2000004 - Axe of Testing"),
      StoredLine("2000005 - Ring of Testing"),
      "Failed to scale DPS: delay is not set",
      StoredLine("2000009 - Rusty Dagger of Testing"),
  };
  EXPECT_EQ(run.messages, expected);
  for (const std::string& message : run.messages) {
    if (message.starts_with("Successfully scaled DPS")) {
      EXPECT_EQ(std::count(message.begin(), message.end(), '\t'), 1) << message;
    }
  }

  EXPECT_EQ(Stored("itemlevel, armor"),
            (std::vector<Row>{{"2000001", "200", "2520"},
                              {"2000002", "200", "0"},
                              {"2000003", "200", "0"},
                              {"2000004", "100", "0"},
                              {"2000005", "120", "0"},
                              {"2000006", "200", "80"},
                              {"2000009", "200", "0"}}));
  EXPECT_EQ(Stored("dmg_min1, dmg_max1, dmg_min2, dmg_max2"),
            (std::vector<Row>{{"2000001", "0", "0", "0", "0"},
                              {"2000002", "296", "571", "0", "0"},
                              {"2000003", "597", "1150", "0", "0"},
                              {"2000004", "61", "112", "15", "36"},
                              {"2000005", "0", "0", "0", "0"},
                              {"2000006", "0", "0", "0", "0"},
                              {"2000009", "10", "20", "0", "0"}}));
  // Tier 4 (1.25) and the catch-up factor 1.5, each stat through its weight's reciprocal.
  EXPECT_EQ(world.Query("SELECT stat_value1, stat_value2, stat_value3, stat_value4, stat_value5, "
                        "stat_value6, stat_value7, stat_type1, stat_type7 "
                        "FROM item_template_new_vendor WHERE entry = 2000005"),
            (std::vector<Row>{{"37", "24", "375", "50", "-18", "0", "60", "7", "15"}}));
}

TEST_F(ScalingRun, AWeaponWithoutDamageModifierEndsTheRun) {
  const ToolRun run = Run(
      "entry,name,ItemLevel\n"
      "2000001,Vest of Testing,200\n"
      "2000014,Odd Blade of Testing,120\n"
      "2000002,Dagger of Testing,200\n");
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  EXPECT_EQ(run.messages, (std::vector<std::string>{
                              StoredLine("2000001 - Vest of Testing"),
                              "Error getting DPS modifier: Item subclass is not a weapon 14"}));
  // The row before stays stored; the fatal row and the row after are not written.
  EXPECT_EQ(Stored("armor"), (std::vector<Row>{{"2000001", "2520"}}));
}

}  // namespace
}  // namespace valdrith::testing
