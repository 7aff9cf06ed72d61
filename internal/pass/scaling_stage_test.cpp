/*
 * Drives the item scaling stage over a fixed weapon and checks the changed item together with the
 * exact log lines. Each case edits the stored original, the list row or the merged item, then runs
 * the stage, which reads all three and changes only the merged one. The damage step may be
 * skipped, may fail and leave the damage as it was, or may end the run. Except in that last case
 * the tier step still follows, which is why a stat of 33 recurs as proof that the stage reached
 * its end.
 */
#include "internal/pass/scaling_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/test_log_capture.h"

namespace valdrith::pass {
namespace {

using platform::testing_support::LoggedMessages;

// One list row, the stored original it was generated from, and the merged new item: a weapon
// of quality 4, subclass 4 at level 200 with one stat (type 7, value 20).
class ScalingStageTest : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so only loops over several cases need to call
  // Reset themselves.
  ScalingStageTest() { Reset(); }

  // Back to the weapon described above, for tables of cases.
  void Reset() {
    // Emptying both records first clears optional fields that an earlier case set and the lines
    // below do not assign.
    original = {};
    row = {};
    original.Entry = 100;
    original.Name = "Notched Axe";
    original.Class = 2;
    original.Quality = 4;
    original.Subclass = 4;
    original.ItemLevel = 100;
    original.Armor = 0;
    original.Material = 1;
    original.Delay = 2600;
    original.MinDmg1 = 100;
    original.MaxDmg1 = 150;
    original.MinDmg2 = 0;
    original.MaxDmg2 = 0;
    original.StatType1 = 7;
    original.StatValue1 = 20;

    row.Entry = 2000100;
    row.Name = "Keen Notched Axe";
    row.ItemLevel = 200;

    // The merged item takes everything but entry, name and level from the original. It is built
    // here once, so a later edit to `original` or `row` does not reach `newItem`; a test that
    // needs both changed must set both.
    db::mysql::DbItem merged = original;
    merged.Entry = row.Entry;
    merged.Name = row.Name;
    merged.ItemLevel = row.ItemLevel;
    newItem = items::ItemFromDbItem(merged);
  }

  void MakeArmor() {
    // The damage range of 100 to 150 stays set, so it is the class alone that keeps the damage
    // step away.
    newItem.Class = 4;
    newItem.Armor = 30;
  }

  std::vector<std::string> Run(int64_t tier = 1) {
    // The stage's result is dropped here; a test that expects the run to end calls the stage
    // directly.
    return LoggedMessages([&] { RunItemScalingStage(newItem, row, original, tier); });
  }

  db::mysql::DbItem original;
  db::mysql::DbItemCsv row;
  items::Item newItem;
};

TEST_F(ScalingStageTest, WeaponGetsOneDamageLineWithOneTab) {
  const auto logged = Run();
  const std::string expected =
      "Successfully scaled DPS for item 2000100 - Keen Notched Axe to oldMinD\tdmg1: "
      "100.000000, oldMaxDmg1: 150.000000, minDmg1: 597.000000, maxDmg1: 1150.000000";
  // Comparing the whole list also proves that the armor and tier steps log nothing for this
  // weapon.
  ASSERT_EQ(logged, std::vector<std::string>{expected});
  EXPECT_EQ(std::ranges::count(logged.front(), '\t'), 1);
  EXPECT_EQ(newItem.MinDmg1, 597);
  EXPECT_EQ(newItem.MaxDmg1, 1150);
  EXPECT_EQ(newItem.StatValue1, 33);  // the tier step runs after the damage step
}

// Equal levels are no shortcut: with 200 on both sides, 100 to 150 still becomes 296 to 571, so
// running the stage over its own output would change the damage again.
TEST_F(ScalingStageTest, SameLevelStillRecomputesTheDamage) {
  original.ItemLevel = 200;
  const auto logged = Run();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(newItem.MinDmg1, 296);
  EXPECT_EQ(newItem.MaxDmg1, 571);
}

// No level ratio is formed from a level of 0 or below: the weapon keeps its damage, and the
// tier step still runs.
TEST_F(ScalingStageTest, ALevelNotAboveZeroKeepsTheDamage) {
  struct Case {
    std::optional<int64_t> listed;  // the list row's level; none: the list has no such column
    int64_t merged;                 // the new item's level
    int64_t stored;                 // the stored original's level
    std::string reason;
  };
  // A listed 0 is a level that is set, so it is used and does not fall back to the item's own. In
  // the last row both levels are 0 and the message names oldLevel, which shows that the old level
  // is checked first.
  const Case cases[] = {
      {0, 0, 100, "level is 0, not above 0"},  // a blank cell
      {-5, -5, 100, "level is -5, not above 0"},
      {200, 200, 0, "oldLevel is 0, not above 0"},
      {std::nullopt, 0, 0, "oldLevel is 0, not above 0"},
  };
  for (const Case& c : cases) {
    Reset();
    row.ItemLevel = c.listed;
    newItem.ItemLevel = c.merged;
    original.ItemLevel = c.stored;
    const auto logged = Run();
    EXPECT_EQ(logged, std::vector<std::string>{
                          "Failed to scale DPS: Item (Entry: 2000100, Name: 'Keen Notched Axe'): "
                          "Cannot scale DPS: " + c.reason})
        << c.reason;
    EXPECT_EQ(newItem.MinDmg1, 100) << c.reason;
    EXPECT_EQ(newItem.MaxDmg1, 150) << c.reason;
    EXPECT_EQ(newItem.StatValue1, 33) << c.reason;
  }
}

TEST_F(ScalingStageTest, NoDamageStepForOtherItems) {
  struct Case {
    std::string label;
    std::optional<int64_t> itemClass;
    std::optional<double> minDmg1;
    std::vector<std::string> logged;  // only the armor rule's own line, if any
  };
  // An unset class or damage compares as not equal and not greater, so those rows need no separate
  // check to be passed over. The class 4 row has damage of 100 and is still left alone.
  const Case cases[] = {
      {"weapon without damage", 2, 0.0, {}},
      {"weapon with negative damage", 2, -3.0, {}},
      {"weapon without first range", 2, std::nullopt, {}},
      {"armor with damage", 4, 100.0, {}},
      {"no class", std::nullopt, 100.0,
       {"Item (Entry: 2000100, Name: 'Keen Notched Axe'): Cannot scale armor: one or more "
        "required pointer fields (Class, Armor, Quality, Subclass, Material) are nil."}},
  };
  for (const auto& c : cases) {
    Reset();
    newItem.Class = c.itemClass;
    newItem.MinDmg1 = c.minDmg1;
    const auto logged = Run();
    EXPECT_EQ(logged, c.logged) << c.label;
    EXPECT_EQ(newItem.MinDmg1, c.minDmg1) << c.label;
    EXPECT_EQ(newItem.MaxDmg1, 150) << c.label;
    EXPECT_EQ(newItem.StatValue1, 33) << c.label;
  }
}

TEST_F(ScalingStageTest, ArmorIsScaledToTheListRowLevel) {
  MakeArmor();
  // Level 50 in the same product would give 630, so the expected 2520 tells the two levels apart.
  newItem.ItemLevel = 50;  // the list row's level wins
  const auto logged = Run();
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(newItem.Armor, 2520);  // 200 * 1.4 * 9.0
  EXPECT_EQ(newItem.StatValue1, 33);
}

TEST_F(ScalingStageTest, WithoutListRowLevelTheItemsOwnLevelIsUsed) {
  MakeArmor();
  row.ItemLevel = std::nullopt;
  newItem.ItemLevel = 25;
  newItem.Quality = 0;
  newItem.Subclass = 2;
  const auto logged = Run();
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(newItem.Armor, 44);
}

TEST_F(ScalingStageTest, WithoutAnyLevelOnlyTheTierStepRuns) {
  MakeArmor();
  row.ItemLevel = std::nullopt;
  // Both levels have to be cleared, since either one alone would be used. The single line then
  // stands for armor and damage together.
  newItem.ItemLevel = std::nullopt;
  const auto logged = Run();
  EXPECT_EQ(logged,
            std::vector<std::string>{"Item (Entry: 2000100, Name: 'Keen Notched Axe'): Cannot "
                                     "scale armor or DPS: ItemLevel is not set"});
  EXPECT_EQ(newItem.Armor, 30);
  EXPECT_EQ(newItem.StatValue1, 33);
}

TEST_F(ScalingStageTest, MissingOriginalValuesSkipTheDamageStep) {
  struct Case {
    std::optional<int64_t> itemLevel;
    std::optional<double> minDmg1, maxDmg1;
    std::string message;
  };
  // Each row clears one value of the original only. The merged item keeps its own 100 and 150,
  // which must come out unchanged.
  const Case cases[] = {
      {std::nullopt, 100.0, 150.0, "the original item's ItemLevel is not set"},
      {100, std::nullopt, 150.0, "the original item's MinDmg1 or MaxDmg1 is not set"},
      {100, 100.0, std::nullopt, "the original item's MinDmg1 or MaxDmg1 is not set"},
  };
  for (const auto& c : cases) {
    Reset();
    original.ItemLevel = c.itemLevel;
    original.MinDmg1 = c.minDmg1;
    original.MaxDmg1 = c.maxDmg1;
    const auto logged = Run();
    EXPECT_EQ(logged, std::vector<std::string>{
                          "Item (Entry: 2000100, Name: 'Keen Notched Axe'): Cannot scale DPS: " +
                          c.message});
    EXPECT_EQ(newItem.MinDmg1, 100);
    EXPECT_EQ(newItem.MaxDmg1, 150);
    EXPECT_EQ(newItem.StatValue1, 33);
  }
}

TEST_F(ScalingStageTest, DamageErrorIsLoggedAndTheTierStillApplies) {
  // This error comes from the damage calculation itself, after the stage's own checks have passed,
  // and does not end the run; hence the "Failed to scale DPS" prefix.
  newItem.Delay = std::nullopt;
  const auto logged = Run();
  EXPECT_EQ(logged, std::vector<std::string>{"Failed to scale DPS: delay is not set"});
  EXPECT_EQ(newItem.MinDmg1, 100);
  EXPECT_EQ(newItem.StatValue1, 33);
}

TEST_F(ScalingStageTest, TierIsPassedUnchanged) {
  struct Case {
    int64_t tier;
    int64_t statValue;
  };
  // Tiers 0, -1 and 6 all give 30, not the unscaled 20: the stat is still rescaled, but without
  // what tiers 1 to 5 add. The stage must therefore hand such tiers on without clamping or
  // rejecting them; clamping 6 to 5 would give 39.
  const Case cases[] = {{1, 33}, {2, 34}, {5, 39}, {0, 30}, {-1, 30}, {6, 30}};
  for (const auto& c : cases) {
    Reset();
    MakeArmor();
    Run(c.tier);
    EXPECT_EQ(newItem.StatValue1, c.statValue) << "tier " << c.tier;
  }
}

TEST_F(ScalingStageTest, NonWeaponSubclassEndsTheRunBeforeAnyChange) {
  newItem.Subclass = 14;
  // The copy is taken after the subclass is set, so any difference found later comes from the
  // stage.
  const items::Item before = newItem;
  std::optional<platform::Error> runEnding;
  const auto logged =
      LoggedMessages([&] { runEnding = RunItemScalingStage(newItem, row, original, 1); });
  ASSERT_TRUE(runEnding.has_value());
  EXPECT_EQ(runEnding->Message(), "Error getting DPS modifier: Item subclass is not a weapon 14");
  // The fatal text is handed back and not logged, so the caller decides how to report it.
  EXPECT_TRUE(logged.empty());
  EXPECT_EQ(newItem.MinDmg1, before.MinDmg1);
  // The stat is still 20 here, since the stage returns before the tier step.
  EXPECT_EQ(newItem.StatValue1, before.StatValue1);
}

TEST_F(ScalingStageTest, QualityWithoutModifierKeepsTheWeaponsDamage) {
  // Unlike a subclass that is no weapon, an unknown quality is an ordinary failure: it is logged
  // and the run goes on.
  newItem.Quality = 7;
  const auto logged = Run();
  EXPECT_EQ(logged, std::vector<std::string>{"Failed to scale DPS: invalid Quality key: 7"});
  EXPECT_EQ(newItem.MinDmg1, 100);
  EXPECT_EQ(newItem.MaxDmg1, 150);
}

}  // namespace
}  // namespace valdrith::pass
