/*
 * Pins down the values and labels that a report shows for items, with small items built in memory
 * and no database. The cases lean towards the edges: absent fields, zeros, codes without a name
 * and slots filled on one side.
 */
#include "internal/report/item_view.h"

#include <gtest/gtest.h>

namespace valdrith::report {
namespace {

using db::mysql::DbItem;

// Sets just the fields that the weapon check and the DPS read; the rest keep their defaults.
DbItem Weapon(double low, double high, std::optional<double> delay) {
  DbItem item;
  item.Class = 2;
  item.MinDmg1 = low;
  item.MaxDmg1 = high;
  item.Delay = delay;
  return item;
}

// The second case works out as (296 + 571) / 2 = 433.5, and 433.5 / 2.6 = 166.73 after rounding.
TEST(Dps, IsTheFirstRangesAverageOverTheDelayInSeconds) {
  const struct {
    DbItem item;
    std::optional<double> dps;
  } cases[] = {
      {Weapon(100, 150, 2600), 48.08},  // 125 / 2.6 = 48.0769…
      {Weapon(296, 571, 2600), 166.73},
      {Weapon(2, 3, 4000), 0.63},  // 0.625 rounds away from zero
      {Weapon(100, 150, 0), std::nullopt},
      {Weapon(100, 150, std::nullopt), std::nullopt},
      {DbItem{}, std::nullopt},
  };
  // Compares doubles for exact equality, which holds because the result is already rounded to two
  // decimals.
  for (const auto& c : cases) EXPECT_EQ(Dps(c.item), c.dps);
}

TEST(ItemKinds, WeaponsHaveDamageAndArmorPiecesArmor) {
  DbItem armor;
  armor.Class = 4;
  armor.Armor = 800;
  // Shares the armor class but has no armor, which shows that the class alone does not make an
  // armor piece.
  DbItem ring = armor;
  ring.Armor = 0;
  const DbItem weapon = Weapon(1, 2, 1000);
  // The same for weapons: the class stays and the first damage range starts at 0.
  DbItem unarmed = weapon;
  unarmed.MinDmg1 = 0;
  EXPECT_TRUE(IsArmorPiece(armor));
  EXPECT_FALSE(IsArmorPiece(ring));
  EXPECT_FALSE(IsArmorPiece(weapon));
  EXPECT_TRUE(IsWeapon(weapon));
  EXPECT_FALSE(IsWeapon(unarmed));
  EXPECT_FALSE(IsWeapon(armor));
}

TEST(LookOfQuality, NamesTheEightQualitiesAndColoursOnlyThose) {
  const char* names[] = {"Poor", "Common",    "Uncommon", "Rare",
                         "Epic", "Legendary", "Artifact", "Heirloom"};
  for (int64_t quality = 0; quality < 8; ++quality) {
    const QualityLook look = LookOfQuality(quality);
    EXPECT_EQ(look.name, names[quality]);
    EXPECT_EQ(look.cssClass, "q" + std::to_string(quality));
  }
  // The codes just past both ends of the table, where a wrong bound would read outside it.
  EXPECT_EQ(LookOfQuality(8).name, "quality 8");
  EXPECT_EQ(LookOfQuality(-1).name, "quality -1");
  EXPECT_EQ(LookOfQuality(8).cssClass, "");
}

TEST(Number, ShowsWholeNumbersWithoutDecimals) {
  EXPECT_EQ(Number(652), "652");
  EXPECT_EQ(Number(-3), "-3");
  EXPECT_EQ(Number(12.5), "12.5");
  EXPECT_EQ(Number(48.076923), "48.08");
  // Rounds to 0.00, so both zeros and the point have to go.
  EXPECT_EQ(Number(0.004), "0");
}

TEST(StatChanges, ShowsEverySlotThatHoldsAStatOnEitherSide) {
  DbItem source;
  source.StatType1 = 4;
  source.StatValue1 = 30;
  source.StatType2 = 0;  // mana
  source.StatValue2 = 100;
  source.StatType3 = 7;  // a type without a value still shows
  source.StatValue3 = 0;
  // Starts as a copy, so that slots 2 and 3 are equal on both sides and show because they are
  // filled, not because they changed.
  DbItem staged = source;
  staged.StatValue1 = 51;
  staged.StatType4 = 5;  // a slot that the list filled
  staged.StatValue4 = 12;
  const auto changes = StatChanges(source, staged);
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].slot, 1);
  EXPECT_EQ(changes[0].oldValue, 30);
  EXPECT_EQ(changes[0].newValue, 51);
  EXPECT_EQ(changes[1].slot, 2);
  EXPECT_EQ(changes[2].slot, 3);
  EXPECT_EQ(changes[3].slot, 4);
  // The source never set this slot, and its absent type reads as 0.
  EXPECT_EQ(changes[3].oldType, 0);
  EXPECT_EQ(changes[3].newType, 5);
  EXPECT_TRUE(StatChanges(std::nullopt, std::nullopt).empty());
  // With no source, the staged item's four filled slots are enough, the third by its type alone.
  EXPECT_EQ(StatChanges(std::nullopt, staged).size(), 4u);
}

TEST(StatLabel, NamesKnownTypesAndNumbersOthers) {
  EXPECT_EQ(StatLabel(4), "Strength");
  EXPECT_EQ(StatLabel(9), "stat type 9");
}

}  // namespace
}  // namespace valdrith::report
