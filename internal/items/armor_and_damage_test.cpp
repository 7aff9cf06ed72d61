/*
 * Checks armor and weapon scaling against exact numbers, exact messages and the state of the item
 * afterwards. ArmorItem and Weapon build an item that would scale without trouble, and each test
 * then changes just what its case is about. LoggedMessages runs a call and hands back what it
 * logged, which separates the armor path, where failures are logged, from the damage path, where
 * they are returned. The refusal cases compare the item with its state before the call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/items/item.h"
#include "internal/platform/test_log_capture.h"

namespace valdrith::items {
namespace {

using platform::testing_support::LoggedMessages;

// ---- Armor ----

Item ArmorItem(int64_t quality, int64_t subclass, int64_t armor) {
  db::mysql::DbItem row;
  row.Entry = 2000042;
  row.Name = "Scale Vest";
  // ScaleArmor works on class 4; the tests below show classes 0, 2 and 15 being passed over.
  row.Class = 4;
  row.Quality = quality;
  row.Subclass = subclass;
  row.Armor = armor;
  // The value plays no part in the result, but ScaleArmor refuses an item without a Material.
  row.Material = 5;
  return ItemFromDbItem(row);
}

// The first case is 200 * 1.4 * 9 = 2520. Products a hair above a whole number still go up by one,
// so the cases also fix the order of multiplication: 0.8 * 20.0 taken first would give exactly 48
// for level 3, not 49.
TEST(ScaleArmorTest, MultipliesLevelByQualityThenMaterialAndRoundsUp) {
  struct Case {
    int64_t itemLevel, quality, subclass, expected;
  };
  const Case cases[] = {
      {200, 4, 4, 2520},
      {200, 5, 2, 793},  // 792.0000000000001
      {3, 0, 6, 49},     // (3 * 0.8) * 20.0 = 48.00000000000001
      {25, 0, 2, 44},    // (25 * 0.8) * 2.2 = 44 exactly
      {0, 3, 1, 0},
  };
  for (const auto& c : cases) {
    // The starting armor of 10 only has to be above 0, since the result does not depend on it.
    Item item = ArmorItem(c.quality, c.subclass, 10);
    const auto logged = LoggedMessages([&] { item.ScaleArmor(c.itemLevel); });
    EXPECT_EQ(item.Armor, c.expected) << c.itemLevel << "/" << c.quality << "/" << c.subclass;
    EXPECT_TRUE(logged.empty());
  }
}

TEST(ScaleArmorTest, LogsEveryMissingTableRowInOrderAndKeepsTheArmor) {
  // The case with both keys wrong fixes the order of the issues, quality before subclass, and the
  // separator between them.
  struct Case {
    int64_t quality, subclass;
    std::string issues;
  };
  const Case cases[] = {
      {4, 5, "invalid Subclass key for MaterialModifier: 5"},
      {6, 4, "invalid Quality key: 6"},
      {-1, 1, "invalid Quality key: -1"},
      {7, 5, "invalid Quality key: 7; invalid Subclass key for MaterialModifier: 5"},
  };
  for (const auto& c : cases) {
    Item item = ArmorItem(c.quality, c.subclass, 321);
    const auto logged = LoggedMessages([&] { item.ScaleArmor(200); });
    // Comparing the whole vector also proves that just one message is logged, even when two issues
    // are found.
    EXPECT_EQ(logged, std::vector<std::string>{
                          "Item (Entry: 2000042, Name: 'Scale Vest'): Could not scale armor. "
                          "Issues: " +
                          c.issues + ". Original Armor: 321"});
    EXPECT_EQ(item.Armor, 321);
  }
}

// Either condition is enough to skip the item: an armor class with no positive armor, or another
// class with armor 50.
TEST(ScaleArmorTest, PassesOverNonArmorAndZeroArmorSilently) {
  struct Case {
    int64_t itemClass, armor;
  };
  const Case cases[] = {{4, 0}, {4, -5}, {2, 50}, {0, 50}, {15, 0}};
  for (const auto& c : cases) {
    Item item = ArmorItem(4, 4, c.armor);
    // Quality and subclass keep valid keys, so only the class or the armor value can be what stops
    // the scaling.
    item.Class = c.itemClass;
    const auto logged = LoggedMessages([&] { item.ScaleArmor(200); });
    EXPECT_EQ(item.Armor, c.armor) << "class " << c.itemClass;
    EXPECT_TRUE(logged.empty()) << "class " << c.itemClass;
  }
}

// Each round clears one field through a member pointer and leaves the other four set, so every
// field is shown to be required by itself.
TEST(ScaleArmorTest, NeedsEveryRequiredFieldEvenTheUnusedMaterial) {
  using Member = std::optional<int64_t> Item::*;
  for (const Member absent : {Member{&Item::Class}, Member{&Item::Armor}, Member{&Item::Quality},
                              Member{&Item::Subclass}, Member{&Item::Material}}) {
    Item item = ArmorItem(4, 4, 77);
    item.*absent = std::nullopt;
    const auto logged = LoggedMessages([&] { item.ScaleArmor(200); });
    EXPECT_EQ(logged, std::vector<std::string>{
                          "Item (Entry: 2000042, Name: 'Scale Vest'): Cannot scale armor: one or "
                          "more required pointer fields (Class, Armor, Quality, Subclass, "
                          "Material) are nil."});
    // When Armor is the cleared field it must stay absent rather than become a number; in the
    // other rounds the 77 must survive.
    EXPECT_EQ(item.Armor, absent == Member{&Item::Armor} ? std::nullopt : std::optional<int64_t>(77));
  }
}

// ---- Weapon damage ----

// A weapon with the first range 100 to 150, no second range and a 2.6 second delay.
Item Weapon(int64_t quality, int64_t subclass) {
  db::mysql::DbItem row;
  row.Entry = 2000777;
  row.Name = "Notched Axe";
  row.Class = 2;
  row.Quality = quality;
  row.Subclass = subclass;
  row.ItemLevel = 200;
  row.Delay = 2600;
  row.MinDmg1 = 100;
  row.MaxDmg1 = 150;
  // A minimum of 0 marks the second range as not in use. It is set explicitly because ScaleDPS
  // refuses an item whose MinDmg2 is absent.
  row.MinDmg2 = 0;
  row.MaxDmg2 = 0;
  return ItemFromDbItem(row);
}

// The doubles are compared exactly, so 1.4 * 0.58 is expected as 0.8119999999999999 and not as
// 0.812.
TEST(GetDpsModifierTest, MultipliesQualityByWeaponType) {
  struct Case {
    int64_t quality, subclass;
    double expected;
  };
  const Case cases[] = {
      {4, 4, 0.8119999999999999}, {4, 1, 1.19}, {4, 19, 0.9799999999999999},
      // the weapon type modifier of every weapon subclass, at quality modifier 1.0
      {2, 0, 0.58}, {2, 4, 0.58}, {2, 7, 0.58}, {2, 13, 0.58}, {2, 15, 0.58},
      {2, 1, 0.85}, {2, 5, 0.85}, {2, 6, 0.85}, {2, 8, 0.85}, {2, 10, 0.85}, {2, 17, 0.85},
      {2, 2, 0.7},  {2, 3, 0.7},  {2, 16, 0.7}, {2, 18, 0.7}, {2, 19, 0.7},
      // a quality without a row gives 0 and no error
      {7, 4, 0.0}, {-1, 1, 0.0},
  };
  for (const auto& c : cases) {
    const auto modifier = Weapon(c.quality, c.subclass).GetDpsModifier();
    // The streamed text is evaluated only when the assertion fails, which is when an error exists
    // to be read.
    ASSERT_TRUE(modifier.has_value()) << modifier.error().Message();
    EXPECT_EQ(*modifier, c.expected) << c.quality << "/" << c.subclass;
  }
}

// With both fields absent the subclass is reported, as it is checked first. Quality 7 has no row,
// yet the last case still fails on its subclass, because a missing quality row only counts as 0.
TEST(GetDpsModifierTest, FailsForMissingFieldsAndNonWeapons) {
  struct Case {
    std::optional<int64_t> quality, subclass;
    std::string error;
  };
  const Case cases[] = {
      {4, std::nullopt, "subclass on the item is not set"},
      {std::nullopt, std::nullopt, "subclass on the item is not set"},
      {std::nullopt, 4, "quality is not set"},
      {4, 14, "Item subclass is not a weapon 14"},
      {4, 9, "Item subclass is not a weapon 9"},
      {4, 11, "Item subclass is not a weapon 11"},
      {4, 12, "Item subclass is not a weapon 12"},
      {4, 20, "Item subclass is not a weapon 20"},
      {7, -1, "Item subclass is not a weapon -1"},
  };
  for (const auto& c : cases) {
    // Weapon takes plain integers, so the zeros are placeholders until the optional values, which
    // may be absent, replace them.
    Item item = Weapon(0, 0);
    item.Quality = c.quality;
    item.Subclass = c.subclass;
    const auto modifier = item.GetDpsModifier();
    ASSERT_FALSE(modifier.has_value()) << c.error;
    EXPECT_EQ(modifier.error().Message(), c.error);
  }
}

// The average 2.5 over 4 seconds is 0.625, a value that a double holds exactly. It is a true tie,
// and rounding halves to even would give 0.62 instead.
TEST(GetDpsTest, RoundsToTwoDecimalsHalvesAwayFromZero) {
  Item item = Weapon(4, 4);
  item.MinDmg1 = 2;
  item.MaxDmg1 = 3;
  item.Delay = 4000;
  const auto dps = item.GetDPS();
  ASSERT_TRUE(dps.has_value());
  EXPECT_EQ(*dps, 0.63);  // 62.5 rounds up to 63
}

// Either end of the first range missing gives the same message, while a missing delay has its own.
TEST(GetDpsTest, FailsWithoutFirstRangeOrDelay) {
  using Member = std::optional<double> Item::*;
  struct Case {
    Member absent;
    std::string error;
  };
  const Case cases[] = {
      {&Item::MinDmg1, "MinDmg1 or MaxDmg1 is not set"},
      {&Item::MaxDmg1, "MinDmg1 or MaxDmg1 is not set"},
      {&Item::Delay, "delay is not set"},
  };
  for (const auto& c : cases) {
    Item item = Weapon(4, 4);
    item.*c.absent = std::nullopt;
    const auto dps = item.GetDPS();
    ASSERT_FALSE(dps.has_value()) << c.error;
    EXPECT_EQ(dps.error().Message(), c.error);
  }
}

// Both damage ranges of a weapon, written in the case table as minimum and maximum of the first
// range, then of the second.
struct DamageRanges {
  double minDmg1, maxDmg1, minDmg2, maxDmg2;
};

// In the same-level case the modifier 0.812 gives 200 * 0.812 * 2.6 / 100 = 4.2224, and 70 and 135
// times that round up to 296 and 571. Their average of 433.5 over 2.6 seconds is 166.73. The old
// first range does not enter into it.
TEST(ScaleDpsTest, RecomputesBothRangesFromTheLevels) {
  struct Case {
    std::string label;
    int64_t oldLevel, level, quality, subclass;
    double delay;
    DamageRanges before, after;
    double dps;
  };
  // Doubling the level multiplies those unrounded ends by about 2.0167, giving roughly 596.07 and
  // 1149.57. In the last two cases one end of the second range is 0, so that range is left as it
  // was and takes nothing off the first.
  const Case cases[] = {
      // same level: still recomputed (minimum 295.568, maximum 570.0239999999999)
      {"same level", 200, 200, 4, 4, 2600, {100, 150, 0, 0}, {296, 571, 0, 0}, 166.73},
      {"level doubled", 100, 200, 4, 4, 2600, {100, 150, 0, 0}, {597, 1150, 0, 0}, 335.96},
      // second range: 14.700000000000001 -> 15 and 35.4375 -> 36, first range 60.75 and 111.15
      {"second range", 100, 100, 2, 2, 1500, {50, 80, 10, 20}, {61, 112, 15, 36}, 57.67},
      {"second range min only", 200, 200, 4, 4, 2600, {100, 150, 10, 0}, {296, 571, 10, 0},
       166.73},
      {"second range max only", 200, 200, 4, 4, 2600, {100, 150, 0, 20}, {296, 571, 0, 20},
       166.73},
  };
  for (const auto& c : cases) {
    Item item = Weapon(c.quality, c.subclass);
    item.Delay = c.delay;
    item.MinDmg1 = c.before.minDmg1;
    item.MaxDmg1 = c.before.maxDmg1;
    item.MinDmg2 = c.before.minDmg2;
    item.MaxDmg2 = c.before.maxDmg2;
    // The outer optional is empty until the lambda has run, so reading the figure below takes two
    // dereferences.
    std::optional<std::expected<double, DpsRefusal>> dps;
    const auto logged = LoggedMessages([&] { dps = item.ScaleDPS(c.oldLevel, c.level); });
    ASSERT_TRUE(dps->has_value()) << c.label << ": " << (*dps).error().error.Message();
    EXPECT_EQ(**dps, c.dps) << c.label;
    EXPECT_EQ(item.MinDmg1, c.after.minDmg1) << c.label;
    EXPECT_EQ(item.MaxDmg1, c.after.maxDmg1) << c.label;
    EXPECT_EQ(item.MinDmg2, c.after.minDmg2) << c.label;
    EXPECT_EQ(item.MaxDmg2, c.after.maxDmg2) << c.label;
    EXPECT_TRUE(logged.empty()) << c.label;
  }
}

TEST(ScaleDpsTest, FailsAndLeavesTheItemUnchanged) {
  struct Case {
    std::string error;
    bool named;  // the refusal names the item's entry and name
    int64_t oldLevel = 100;
    int64_t level = 200;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*prepare)(Item&);
  };
  const Case cases[] = {
      // the level and delay checks come before the modifier, so a non-weapon does not exit
      {"ItemLevel is not set", false, 100, 200,
       [](Item& item) {
         item.ItemLevel = std::nullopt;
         item.Subclass = 14;
       }},
      {"delay is not set", false, 100, 200,
       [](Item& item) {
         item.Delay = std::nullopt;
         item.Subclass = 14;
       }},
      // no level ratio is formed from a level of 0 or below, old or new
      {"oldLevel is 0, not above 0", true, 0, 200, [](Item&) {}},
      {"oldLevel is 0, not above 0", true, 0, 0, [](Item&) {}},
      {"oldLevel is -100, not above 0", true, -100, -200, [](Item&) {}},
      {"level is 0, not above 0", true, 100, 0, [](Item&) {}},
      {"level is -200, not above 0", true, 100, -200, [](Item&) {}},
      {"level is 0, not above 0", true, 100, 0,
       [](Item& item) {
         // A second range in use makes no difference here, as the levels are checked before either
         // range is looked at.
         item.MinDmg2 = 10;
         item.MaxDmg2 = 20;
       }},
      {"MinDmg2 is not set", true, 100, 200, [](Item& item) { item.MinDmg2 = std::nullopt; }},
      {"MaxDmg2 is not set", true, 100, 200,
       [](Item& item) {
         // A non-zero minimum makes the maximum necessary; with a minimum of 0 the same absence is
         // accepted.
         item.MinDmg2 = 10;
         item.MaxDmg2 = std::nullopt;
       }},
      {"MinDmg1 or MaxDmg1 is not set", true, 100, 200,
       [](Item& item) {
         // The missing maximum matters only because the second range is in use and its ratio would
         // divide by it.
         item.MinDmg2 = 10;
         item.MaxDmg2 = 20;
         item.MaxDmg1 = std::nullopt;
       }},
      // the second range's maximum ratio is infinite
      {"scaled damage is not finite", true, 100, 200,
       [](Item& item) {
         // Dividing 20 by 0.0 gives infinity, which reaches the computed second maximum. IsFinite
         // catches it after the arithmetic but before the first store.
         item.MinDmg2 = 10;
         item.MaxDmg2 = 20;
         item.MaxDmg1 = 0;
       }},
      // a quality without a row keeps the weapon's damage, also its second range
      {"invalid Quality key: 7", false, 100, 200, [](Item& item) { item.Quality = 7; }},
      {"invalid Quality key: 6", false, 100, 200,
       [](Item& item) {
         // GetDpsModifier succeeds with 0 for this quality, so the refusal comes from the separate
         // quality check and does not end the run.
         item.Quality = 6;
         item.MinDmg2 = 10;
         item.MaxDmg2 = 20;
       }},
  };
  for (const auto& c : cases) {
    Item item = Weapon(4, 4);
    c.prepare(item);
    // The snapshot is taken after prepare, so the case's own changes are not mistaken for changes
    // made by ScaleDPS. It holds only the row part of the item.
    const db::mysql::DbItem before = item;
    std::optional<std::expected<double, DpsRefusal>> dps;
    const auto logged = LoggedMessages([&] { dps = item.ScaleDPS(c.oldLevel, c.level); });
    ASSERT_FALSE(dps->has_value()) << c.error;
    // Refusals for a missing level, delay or quality row carry the bare reason, while the later
    // ones are prefixed with the item.
    const std::string expected =
        c.named ? "Item (Entry: 2000777, Name: 'Notched Axe'): Cannot scale DPS: " + c.error
                : c.error;
    EXPECT_EQ((*dps).error().error.Message(), expected);
    EXPECT_FALSE((*dps).error().endsRun) << c.error;
    EXPECT_EQ(static_cast<const db::mysql::DbItem&>(item), before) << c.error;
    EXPECT_TRUE(logged.empty()) << c.error;
  }
}

// The zero minimum settles that the range is not in use, so the absent maximum is neither read nor
// filled in.
TEST(ScaleDpsTest, SecondRangeNeedsNoMaximumWhenItsMinimumIsZero) {
  Item item = Weapon(4, 4);
  item.MaxDmg2 = std::nullopt;
  const auto dps = item.ScaleDPS(200, 200);
  ASSERT_TRUE(dps.has_value()) << dps.error().error.Message();
  EXPECT_EQ(*dps, 166.73);
  EXPECT_EQ(item.MaxDmg2, std::nullopt);
}

// The damage modifier's failure is the one refusal that ends the run; the subclass rule comes
// before the quality rule and before the levels.
TEST(ScaleDpsTest, DamageModifierFailureEndsTheRun) {
  // The cases with quality 7 or a level of 0 hold a second reason to refuse, so their message
  // shows which check ran first.
  struct Case {
    std::optional<int64_t> quality, subclass;
    std::string message;
    int64_t oldLevel = 100;
    int64_t level = 200;
  };
  const Case cases[] = {
      {4, 14, "Error getting DPS modifier: Item subclass is not a weapon 14"},
      {4, 9, "Error getting DPS modifier: Item subclass is not a weapon 9"},
      {4, 20, "Error getting DPS modifier: Item subclass is not a weapon 20"},
      {7, 20, "Error getting DPS modifier: Item subclass is not a weapon 20"},
      {4, std::nullopt, "Error getting DPS modifier: subclass on the item is not set"},
      {std::nullopt, 4, "Error getting DPS modifier: quality is not set"},
      {4, 14, "Error getting DPS modifier: Item subclass is not a weapon 14", 0, 200},
      {4, 14, "Error getting DPS modifier: Item subclass is not a weapon 14", 100, 0},
  };
  for (const auto& c : cases) {
    // Weapon supplies the item level and delay, so the checks ahead of the modifier pass and the
    // failure must come from GetDpsModifier.
    Item item = Weapon(0, 0);
    item.Quality = c.quality;
    item.Subclass = c.subclass;
    const db::mysql::DbItem before = item;
    const auto dps = item.ScaleDPS(c.oldLevel, c.level);
    ASSERT_FALSE(dps.has_value()) << c.message;
    EXPECT_TRUE(dps.error().endsRun) << c.message;
    EXPECT_EQ(dps.error().error.Message(), c.message);
    // A refusal that ends the run leaves the row untouched just as the others do.
    EXPECT_EQ(static_cast<const db::mysql::DbItem&>(item), before) << c.message;
  }
}

}  // namespace
}  // namespace valdrith::items
