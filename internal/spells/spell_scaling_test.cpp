/*
 * Checks ForceScaleSpell with tables of cases: a ScaleCase is turned into a spell by SpellFor, and
 * ExpectScaled makes the call and compares the outcome with the wanted values and with a copy
 * taken before. The first table covers the effect multipliers, the shared factors and the
 * conversion to integers, the second the numbers in the name. Wanted values are written out as
 * literals instead of being computed, so a changed constant in the scaling shows up as a failure.
 * The last test scales one spell twice and therefore works without ExpectScaled.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "internal/spells/spell.h"

namespace valdrith::spells {
namespace {

// Wanted where the product is too large for int64_t, as with source level 0, which makes the level
// ratio infinite.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Wanted for minus infinity, which comes from negative base points at source level 0 or from the
// mana rule's logarithm of 0.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A slot left at its defaults has base points 0, which the scaling skips, so a case lists only the
// slots it needs.
struct SlotInput {
  int64_t Effect = 0;
  // At 0 this also rules out the proc bonus, whatever the case's proc chance.
  int64_t Aura = 0;
  // The name shows this value plus one, which is why 99 goes with a name that holds 100.
  int64_t BasePoints = 0;
};

// Unless a case says otherwise: from item level 200 to 264, quality 4, tier 1 (so the quality
// modifier is 1.1 and the level ratio 1.32), proc chance 0, no description.
struct ScaleCase {
  // Goes into the trace of every failed check, the only hint at which table entry failed.
  const char* Label;
  std::array<SlotInput, 3> Slots;
  std::array<int64_t, 3> WantBasePoints;
  // Cases without a name leave WantName empty too, so they test the base points alone.
  std::string Name{};
  std::string WantName{};
  // Divides the target level: 0 gives an infinite ratio, or not a number when ToLevel is 0 as
  // well.
  int64_t FromLevel = 200;
  // Enters twice, through the level ratio and through the level term: 0.1 * 264 * 0.005 = 0.132,
  // which turns a base of 2.5 into 2.632.
  int64_t ToLevel = 264;
  // Two rules hang on this. Exactly 5 earns the factor 1.2, while anything above 4 adds 0.5 to the
  // multiplier of aura 3, so quality 6 gets the second without the first.
  int64_t Quality = 4;
  // An empty list, 0 and 6 all give the factor 1.0: 99 * 1.32 = 130.68, which truncates to 130.
  std::vector<int64_t> Tier{1};
  // Counts from 1 to 99 and only with an aura: the multiplier grows by the square root of 100 /
  // chance, with that quotient capped at 2. Chance 80 adds sqrt(1.25), about 1.118.
  int64_t ProcChance = 0;
  // Searched for keywords with case respected, so "Spell power" matches neither "spell power" nor
  // "Spell Power".
  std::string Description{};
};

// A spell whose every field holds a value of its own, so that a change to a field the scaling
// must leave alone shows.
Spell SpellFor(const ScaleCase& c) {
  // Scaled keeps its default of false, so the check after the call shows that the call itself set
  // it.
  Spell spell;
  spell.ID = 4711;
  spell.Name = c.Name;
  spell.Description = c.Description;
  // Holds the number that many of the names show, so a rewrite that reached beyond the name would
  // be caught.
  spell.AuraDescription = "aura text 100";
  spell.ProcChance = c.ProcChance;
  spell.SpellLevel = 60;
  spell.Effect1 = c.Slots[0].Effect;
  spell.Effect2 = c.Slots[1].Effect;
  spell.Effect3 = c.Slots[2].Effect;
  spell.EffectDieSides1 = 11;
  spell.EffectDieSides2 = 12;
  spell.EffectDieSides3 = 13;
  spell.EffectRealPointsPerLevel1 = 21;
  spell.EffectRealPointsPerLevel2 = 22;
  spell.EffectRealPointsPerLevel3 = 23;
  spell.EffectBasePoints1 = c.Slots[0].BasePoints;
  spell.EffectBasePoints2 = c.Slots[1].BasePoints;
  spell.EffectBasePoints3 = c.Slots[2].BasePoints;
  spell.EffectAura1 = c.Slots[0].Aura;
  spell.EffectAura2 = c.Slots[1].Aura;
  spell.EffectAura3 = c.Slots[2].Aura;
  spell.EffectBonusMultiplier1 = 31;
  spell.EffectBonusMultiplier2 = 32;
  spell.EffectBonusMultiplier3 = 33;
  // Lies outside the DbSpell part, so ExpectScaled has to compare it on its own.
  spell.ItemSpellSlot = 2;
  return spell;
}

void ExpectScaled(const ScaleCase& c) {
  SCOPED_TRACE(c.Label);
  Spell spell = SpellFor(c);
  const Spell before = spell;

  // A failed ASSERT leaves only this helper, so the loop over the table still goes on to the next
  // case.
  ASSERT_TRUE(spell.ForceScaleSpell(c.FromLevel, c.ToLevel, c.Quality, c.Tier).has_value());

  EXPECT_EQ(spell.EffectBasePoints1, c.WantBasePoints[0]);
  EXPECT_EQ(spell.EffectBasePoints2, c.WantBasePoints[1]);
  EXPECT_EQ(spell.EffectBasePoints3, c.WantBasePoints[2]);
  EXPECT_EQ(spell.Name, c.WantName);
  EXPECT_TRUE(spell.Scaled);
  EXPECT_EQ(spell.ItemSpellSlot, before.ItemSpellSlot);

  // Starts from the input and takes over the four fields that the call may change; any difference
  // left must then come from some other field.
  db::mysql::DbSpell untouched = before;
  untouched.EffectBasePoints1 = spell.EffectBasePoints1;
  untouched.EffectBasePoints2 = spell.EffectBasePoints2;
  untouched.EffectBasePoints3 = spell.EffectBasePoints3;
  untouched.Name = spell.Name;
  // The cast limits the comparison to the database row: Scaled is meant to differ and would
  // otherwise get in the way.
  EXPECT_TRUE(static_cast<const db::mysql::DbSpell&>(spell) == untouched)
      << "a field other than the base points or the name changed";
}

// Multipliers, common factors and integer conversion. Base points 99 scale by 1.32 * 1.1 to
// 143.748 before the effect multiplier m; the name shows base points plus one.
TEST(ForceScaleSpell, ScalesBasePointsByEffectMultiplier) {
  // Some values traced: direct damage gives 143.748 * 2.632 = 378.34, so 378, shown as 379. Aura
  // 15 at level 3000 has the ratio 15 and the level term 1.5 + 1.5 = 3.0, capped at 2.5: 99 * 15 *
  // 1.1 * 2.5 = 4083.75. The mana rule takes the level difference plus one, 65, for 1 + 0.3 *
  // 1.813 = 1.544 and a result of 221. For the largest base points the old shown value wraps to a
  // negative number, which fails the test for values above 1, so no swap is made.
  const ScaleCase cases[] = {
      {.Label = "no effect, no aura: m = 1",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {143, 0, 0},
       .Name = "Deals 100 damage", .WantName = "Deals 144 damage"},
      {.Label = "direct damage 2: m = 2.632",
       .Slots = {{{2, 0, 99}}}, .WantBasePoints = {378, 0, 0},
       .Name = "Deals 100 damage", .WantName = "Deals 379 damage"},
      {.Label = "direct damage 9",
       .Slots = {{{9, 0, 99}}}, .WantBasePoints = {378, 0, 0}, .Name = "100", .WantName = "379"},
      {.Label = "direct damage 10",
       .Slots = {{{10, 0, 99}}}, .WantBasePoints = {378, 0, 0}, .Name = "100", .WantName = "379"},
      {.Label = "stat buff 35: m = 1.45",
       .Slots = {{{35, 0, 99}}}, .WantBasePoints = {208, 0, 0}, .Name = "100", .WantName = "209"},
      {.Label = "stat buff 29",
       .Slots = {{{29, 0, 99}}}, .WantBasePoints = {208, 0, 0}},
      {.Label = "stat buff 99",
       .Slots = {{{99, 0, 99}}}, .WantBasePoints = {208, 0, 0}},
      {.Label = "stat buff 124",
       .Slots = {{{124, 0, 99}}}, .WantBasePoints = {208, 0, 0}},
      {.Label = "stat buff with Attack Power keeps m = 2",
       .Slots = {{{35, 0, 99}}}, .WantBasePoints = {287, 0, 0},
       .Description = "Increases Attack Power by 100."},
      {.Label = "healing keyword alone: m = 2",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {287, 0, 0},
       .Description = "Improves healing done."},
      {.Label = "keywords are case-sensitive",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {143, 0, 0},
       .Description = "Improves HEALING and Spell power."},
      {.Label = "quality 5: quality modifier 1.32",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {172, 0, 0}, .Quality = 5},
      {.Label = "quality 6, aura 3, effect 6: m = 3.132",
       .Slots = {{{6, 3, 99}}}, .WantBasePoints = {450, 0, 0}, .Quality = 6},
      {.Label = "quality 5, aura 3, effect 6",
       .Slots = {{{6, 3, 99}}}, .WantBasePoints = {540, 0, 0}, .Quality = 5},
      {.Label = "quality 4, aura 3, effect 77: no quality bonus",
       .Slots = {{{77, 3, 99}}}, .WantBasePoints = {378, 0, 0}},
      {.Label = "aura 3 with effect 2 is not periodic: m stays 2.632",
       .Slots = {{{2, 3, 99}}}, .WantBasePoints = {378, 0, 0}, .Quality = 6},
      {.Label = "aura 8, effect 77: m = 2.632, no quality bonus",
       .Slots = {{{77, 8, 99}}}, .WantBasePoints = {378, 0, 0}, .Quality = 6},
      {.Label = "aura 15, effect 6 at level 3000: m capped at 2.5",
       .Slots = {{{6, 15, 99}}}, .WantBasePoints = {4083, 0, 0}, .ToLevel = 3000},
      {.Label = "empty tier list",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {130, 0, 0}, .Tier = {}},
      {.Label = "tier 0",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {130, 0, 0}, .Tier = {0}},
      {.Label = "tier 6",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {130, 0, 0}, .Tier = {6}},
      {.Label = "only the first tier is read",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {130, 0, 0}, .Tier = {0, 5}},
      {.Label = "tier 5: modifier 1.3",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {169, 0, 0}, .Tier = {5}},
      {.Label = "aura 15, effect 6, proc 50: m = 1.632 + sqrt(2)",
       .Slots = {{{6, 15, 99}}}, .WantBasePoints = {437, 0, 0}, .ProcChance = 50},
      {.Label = "proc 0: no bonus",
       .Slots = {{{0, 4, 99}}}, .WantBasePoints = {143, 0, 0}, .ProcChance = 0},
      {.Label = "proc 100: no bonus",
       .Slots = {{{0, 4, 99}}}, .WantBasePoints = {143, 0, 0}, .ProcChance = 100},
      {.Label = "aura 0: no proc bonus",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {143, 0, 0}, .ProcChance = 50},
      {.Label = "proc 80 adds sqrt(1.25)",
       .Slots = {{{0, 4, 99}}}, .WantBasePoints = {304, 0, 0}, .ProcChance = 80},
      {.Label = "proc 51 adds sqrt(100/51)",
       .Slots = {{{0, 4, 99}}}, .WantBasePoints = {345, 0, 0}, .ProcChance = 51},
      {.Label = "proc 1: factor capped at 2",
       .Slots = {{{0, 4, 99}}}, .WantBasePoints = {347, 0, 0}, .ProcChance = 1},
      {.Label = "proc 99 adds sqrt(100/99)",
       .Slots = {{{0, 4, 99}}}, .WantBasePoints = {288, 0, 0}, .ProcChance = 99},
      {.Label = "mana rule discards the proc bonus: m = 1 + 0.3 log10(65)",
       .Slots = {{{30, 4, 99}}}, .WantBasePoints = {221, 0, 0}, .ProcChance = 10,
       .Description = "Restores mana."},
      {.Label = "mana rule with Mana",
       .Slots = {{{30, 0, 99}}}, .WantBasePoints = {221, 0, 0},
       .Description = "Mana regeneration."},
      {.Label = "effect 30 without a mana keyword keeps the proc bonus",
       .Slots = {{{30, 4, 99}}}, .WantBasePoints = {347, 0, 0}, .ProcChance = 10,
       .Description = "Restores MANA."},
      {.Label = "mana keyword without effect 30",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {143, 0, 0}, .Description = "mana"},
      {.Label = "negative base points truncate toward zero, no rewrite",
       .Slots = {{{0, 0, -10}}}, .WantBasePoints = {-14, 0, 0},
       .Name = "-9 and 9 and 14", .WantName = "-9 and 9 and 14"},
      {.Label = "equal levels, no tier, m = 1: nothing changes",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {99, 0, 0}, .Name = "100", .WantName = "100",
       .FromLevel = 264, .Tier = {}},
      {.Label = "all base points 0: only Scaled changes",
       .Slots = {{{2, 3, 0}, {35, 8, 0}, {30, 15, 0}}}, .WantBasePoints = {0, 0, 0},
       .Name = "1 and 100", .WantName = "1 and 100", .ProcChance = 50,
       .Description = "mana and healing"},
      {.Label = "source level 0: saturates, no rewrite",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {kMax, 0, 0}, .Name = "100", .WantName = "100",
       .FromLevel = 0},
      {.Label = "negative base points from level 0 saturate low",
       .Slots = {{{0, 0, -99}}}, .WantBasePoints = {kMin, 0, 0}, .FromLevel = 0},
      {.Label = "both levels 0: not a number gives 0",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {0, 0, 0}, .Name = "100", .WantName = "100",
       .FromLevel = 0, .ToLevel = 0},
      {.Label = "mana rule at level difference -1: log of 0",
       .Slots = {{{30, 0, 99}}}, .WantBasePoints = {kMin, 0, 0}, .Name = "100", .WantName = "100",
       .FromLevel = 265, .Description = "mana"},
      {.Label = "mana rule at level difference -2: log of a negative number",
       .Slots = {{{30, 0, 99}}}, .WantBasePoints = {0, 0, 0}, .Name = "100", .WantName = "100",
       .FromLevel = 266, .Description = "mana"},
      {.Label = "largest base points from level 0: the shown value wraps, no rewrite",
       .Slots = {{{0, 0, kMax}}}, .WantBasePoints = {kMax, 0, 0},
       .Name = "9223372036854775807", .WantName = "9223372036854775807", .FromLevel = 0},
      {.Label = "each slot reads its own effect and aura",
       .Slots = {{{2, 0, 0}, {2, 0, 99}, {6, 3, 99}}}, .WantBasePoints = {0, 378, 450},
       .Quality = 6},
  };
  for (const ScaleCase& c : cases) ExpectScaled(c);
}

// With the defaults, base points 9, 12 and 13 at m = 1 become 13, 17 and 18, so the name's 10,
// 13 and 14 would become 14, 18 and 19.
TEST(ForceScaleSpell, RewritesWholeNumbersOfTheName) {
  // Each slot adds at most one swap, in slot order. In "the first slot wins" both slots show 10:
  // slot 1 offers 14, slot 2 offers 35 (9 * 1.452 * 2.632 = 34.39), and the earlier swap is used.
  // A slot whose shown value stays the same adds none: base points 1 become 1.452, truncated to 1,
  // so a later slot may still turn 2 into 4. At target level 100 the product is 1 * 0.5 * 1.1 =
  // 0.55, which truncates to 0; the new shown value would be 1, so the name stays.
  const ScaleCase cases[] = {
      {.Label = "letters are no digits",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {143, 0, 0},
       .Name = "a100b", .WantName = "a144b"},
      {.Label = "a longer number is left alone",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {143, 0, 0},
       .Name = "1000 and 2100", .WantName = "1000 and 2100"},
      {.Label = "leading zeros never match",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {143, 0, 0}, .Name = "0100", .WantName = "0100"},
      {.Label = "every occurrence",
       .Slots = {{{0, 0, 99}}}, .WantBasePoints = {143, 0, 0},
       .Name = "100, 100 and 100", .WantName = "144, 144 and 144"},
      {.Label = "numbers inside longer numbers stay",
       .Slots = {{{0, 0, 9}, {0, 0, 12}}}, .WantBasePoints = {13, 17, 0},
       .Name = "10, 13 and 113", .WantName = "14, 18 and 113"},
      {.Label = "a value written for slot 1 is not rewritten for slot 2",
       .Slots = {{{0, 0, 9}, {0, 0, 13}}}, .WantBasePoints = {13, 18, 0},
       .Name = "10 and 14", .WantName = "14 and 19"},
      {.Label = "the first slot wins",
       .Slots = {{{0, 0, 9}, {2, 0, 9}}}, .WantBasePoints = {13, 34, 0},
       .Name = "10", .WantName = "14"},
      {.Label = "slot 2 alone",
       .Slots = {{{0, 0, 0}, {0, 0, 99}}}, .WantBasePoints = {0, 143, 0},
       .Name = "Deals 100", .WantName = "Deals 144"},
      {.Label = "slot 3 alone",
       .Slots = {{{0, 0, 0}, {0, 0, 0}, {0, 0, 99}}}, .WantBasePoints = {0, 0, 143},
       .Name = "Deals 100", .WantName = "Deals 144"},
      {.Label = "three slots",
       .Slots = {{{0, 0, 9}, {0, 0, 12}, {2, 0, 99}}}, .WantBasePoints = {13, 17, 378},
       .Name = "10/13/100", .WantName = "14/18/379"},
      {.Label = "shown value 2 is rewritten",
       .Slots = {{{2, 0, 1}}}, .WantBasePoints = {3, 0, 0}, .Name = "2", .WantName = "4"},
      {.Label = "unchanged shown value is no rewrite",
       .Slots = {{{0, 0, 1}, {0, 0, 9}}}, .WantBasePoints = {1, 13, 0},
       .Name = "2 and 10", .WantName = "2 and 14"},
      {.Label = "a slot whose shown value stays does not block a later slot",
       .Slots = {{{0, 0, 1}, {2, 0, 1}}}, .WantBasePoints = {1, 3, 0}, .Name = "2", .WantName = "4"},
      {.Label = "new shown value 1 is no rewrite",
       .Slots = {{{0, 0, 1}}}, .WantBasePoints = {0, 0, 0}, .Name = "2", .WantName = "2",
       .ToLevel = 100},
  };
  for (const ScaleCase& c : cases) ExpectScaled(c);
}

// Scaled is set but never consulted by the scaling, so a caller that wants a spell scaled once
// must not call twice.
TEST(ForceScaleSpell, SecondCallScalesTheScaledValuesAgain) {
  // WantBasePoints stays empty because only ExpectScaled reads it.
  ScaleCase c{.Label = "twice", .Slots = {{{0, 0, 99}}}, .WantBasePoints = {}, .Name = "100"};
  Spell spell = SpellFor(c);
  ASSERT_TRUE(spell.ForceScaleSpell(200, 264, 4, c.Tier).has_value());
  // Works on the stored integer 143, not on 143.748: had the fraction survived the first call, the
  // result would be 208 instead of 207.
  ASSERT_TRUE(spell.ForceScaleSpell(200, 264, 4, c.Tier).has_value());
  // 143 * 1.452 = 207.636
  EXPECT_EQ(spell.EffectBasePoints1, 207);
  // The first call wrote 144 into the name, and the second finds that number again because 143
  // plus one is its old shown value.
  EXPECT_EQ(spell.Name, "208");
  EXPECT_TRUE(spell.Scaled);
}

}  // namespace
}  // namespace valdrith::spells
