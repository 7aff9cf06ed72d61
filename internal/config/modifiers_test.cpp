/*
 * Checks the multiplier tables from outside, through the public lookups: keys that must be absent,
 * chosen values that must match exactly, and the fallback to 1.0 for gear tiers. The expected
 * numbers are written out again here, so a changed table value that is among them needs the same
 * change in this test.
 */
#include "internal/config/modifiers.h"

#include <gtest/gtest.h>

#include <vector>

namespace valdrith::config {
namespace {

TEST(ModifierTables, KeysWithoutRowsAreAbsent) {
  EXPECT_FALSE(MaterialModifiers(5).has_value());
  EXPECT_FALSE(QualityModifiers(6).has_value());
  EXPECT_FALSE(QualityModifiers(-1).has_value());
  EXPECT_FALSE(GearTierModifiers(0).has_value());
  EXPECT_FALSE(GearTierModifiers(6).has_value());
  // Covers gaps between rows as well as both ends: 49 is just past the last key, 48.
  for (int64_t statType : {2, 8, 9, 10, 11, 49, -1}) {
    EXPECT_FALSE(StatModifiers(statType).has_value()) << statType;
  }
}

TEST(ModifierTables, ValuesAreTheNearestDoubles) {
  struct Case {
    std::optional<double> (*table)(int64_t);
    int64_t key;
    double value;
  };
  const Case cases[] = {
      {QualityModifiers, 0, 0.8},    {QualityModifiers, 5, 1.8},   {MaterialModifiers, 3, 4.75},
      {MaterialModifiers, 6, 20.0},  {GearTierModifiers, 1, 1.1},  {GearTierModifiers, 5, 1.3},
      {StatModifiers, 12, 2.25},     {StatModifiers, 15, 1.25},    {StatModifiers, 31, 2.9},
      {StatModifiers, 45, 0.5},      {StatModifiers, 43, 2.5},     {StatModifiers, 48, 2.0},
      {StatModifiers, 46, 1.0},      {StatModifiers, 0, 1.0},
  };
  for (const auto& c : cases) {
    // ASSERT stops the test here, because the next line dereferences the result.
    ASSERT_TRUE(c.table(c.key).has_value()) << c.key;
    // Exact equality, with no tolerance: the literal here and the one in the table must become the
    // same double.
    EXPECT_EQ(*c.table(c.key), c.value) << c.key;
  }
}

TEST(ModifierTables, GearTierMultiplierConsultsTheTableForTiersOneToFiveOnly) {
  struct Case {
    std::vector<int64_t> tier;
    double multiplier;
  };
  const Case cases[] = {
      {{}, 1.0}, {{0}, 1.0}, {{6}, 1.0}, {{-3}, 1.0}, {{1}, 1.1}, {{5}, 1.3}, {{4, 1}, 1.25},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GearTierMultiplier(c.tier), c.multiplier) << c.tier.size();
  }
}

}  // namespace
}  // namespace valdrith::config
