/*
 * Checks Item::ApplyTierModifiers on items built in memory, through pointers to the stat members
 * so that one body can reach all ten slots. One test runs a table of single-slot cases, one fills
 * an item with both complete and incomplete slots, and one applies the tier twice. The first two
 * also capture the log, since rescaling is expected to write nothing.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "internal/items/item.h"
#include "internal/platform/test_log_capture.h"

namespace valdrith::items {
namespace {

using platform::testing_support::LoggedMessages;

using Slot = std::optional<int64_t> db::mysql::DbItem::*;

// The stat slots 1 to 10 as pairs of type and value members.
constexpr std::array<std::pair<Slot, Slot>, 10> kSlots{{
    {&db::mysql::DbItem::StatType1, &db::mysql::DbItem::StatValue1},
    {&db::mysql::DbItem::StatType2, &db::mysql::DbItem::StatValue2},
    {&db::mysql::DbItem::StatType3, &db::mysql::DbItem::StatValue3},
    {&db::mysql::DbItem::StatType4, &db::mysql::DbItem::StatValue4},
    {&db::mysql::DbItem::StatType5, &db::mysql::DbItem::StatValue5},
    {&db::mysql::DbItem::StatType6, &db::mysql::DbItem::StatValue6},
    {&db::mysql::DbItem::StatType7, &db::mysql::DbItem::StatValue7},
    {&db::mysql::DbItem::StatType8, &db::mysql::DbItem::StatValue8},
    {&db::mysql::DbItem::StatType9, &db::mysql::DbItem::StatValue9},
    {&db::mysql::DbItem::StatType10, &db::mysql::DbItem::StatValue10},
}};

// The expected value is value * tier multiplier / stat weight * 1.5, cut to an integer. For tier 1
// and type 7 that is 20 * 1.1 * 1.5 = 33.
TEST(ApplyTierModifiersTest, RescalesEachSlotByTierWeightAndBonusTruncated) {
  struct Case {
    std::vector<int64_t> tier;
    int64_t statType;
    int64_t statValue;
    int64_t expected;
  };
  // Products that land just below a whole number lose it: 24.999999999999996 becomes 24, not 25.
  // These rows pin the order of the multiplications, since another order may round differently.
  const Case cases[] = {
      {{1}, 7, 20, 33},
      {{4}, 12, 30, 24},    // 24.999999999999996
      {{2}, 38, 100, 344},  // 344.99999999999994
      {{1}, 12, 10, 7},     // 7.333...
      {{1}, 7, -10, -16},   // -16.5 truncates toward zero
      {{}, 7, 20, 30},      // no tier: multiplier 1.0, the bonus still applies
      {{0}, 7, 20, 30},
      {{6}, 7, 20, 30},
      {{-2}, 7, 20, 30},
      {{3}, 7, 20, 36},
      {{5}, 7, 20, 39},
      {{5, 1}, 7, 20, 39},  // only the first tier counts
      {{1}, 2, 20, 33},     // stat types without a weight row weigh 1.0
      {{1}, 10, 20, 33},
      {{1}, 49, 20, 33},
      {{1}, -3, 20, 33},
      {{1}, 31, 29, 16},    // 16.500000000000004
      {{1}, 47, 40, 33},
  };
  // With 18 cases and ten slots, case 10 is back at slot 1, so the last two slots get one case
  // each.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Spread the cases over all ten slots.
    const auto [typeMember, valueMember] = kSlots[i % kSlots.size()];
    Item item;
    item.*typeMember = c.statType;
    item.*valueMember = c.statValue;
    const auto logged = LoggedMessages([&] { item.ApplyTierModifiers(c.tier); });
    EXPECT_EQ(item.*valueMember, c.expected) << "case " << i;
    EXPECT_EQ(item.*typeMember, c.statType) << "case " << i;
    EXPECT_TRUE(logged.empty()) << "case " << i;
  }
}

// The incomplete slots are 1 to 4, each for a different reason, and must come out untouched while
// 5 to 10 are rescaled.
TEST(ApplyTierModifiersTest, PassesOverEmptyOrIncompleteSlotsAndRescalesTheRest) {
  db::mysql::DbItem row;
  for (const auto& [typeMember, valueMember] : kSlots) {
    row.*typeMember = 7;
    row.*valueMember = 20;
  }
  row.StatType1 = 0;                 // no stat type
  row.StatValue2 = 0;                // no stat value
  row.StatType3 = std::nullopt;      // absent type
  row.StatValue4 = std::nullopt;     // absent value
  // The count does not limit the work: slots 7 to 10 are rescaled too, and the count itself stays
  // 6.
  row.StatsCount = 6;
  Item item = ItemFromDbItem(row);

  const std::array<int64_t, 1> tier{1};
  const auto logged = LoggedMessages([&] { item.ApplyTierModifiers(tier); });

  // Comparing the whole row also catches a change to a field that is not a stat.
  db::mysql::DbItem expected = row;
  // Index 4 is slot 5, the first complete one; each goes from 20 to 33.
  for (size_t slot = 4; slot < kSlots.size(); ++slot) expected.*kSlots[slot].second = 33;
  EXPECT_EQ(static_cast<const db::mysql::DbItem&>(item), expected);
  EXPECT_TRUE(logged.empty());
}

// The method keeps no mark that it has run, so a second call scales the already scaled value.
TEST(ApplyTierModifiersTest, RescalesAgainWhenRunTwice) {
  Item item;
  item.StatType5 = 7;
  item.StatValue5 = 20;
  const std::array<int64_t, 1> tier{1};
  item.ApplyTierModifiers(tier);
  item.ApplyTierModifiers(tier);
  EXPECT_EQ(item.StatValue5, 54);  // 20 -> 33 -> 54.45
}

}  // namespace
}  // namespace valdrith::items
