#include "internal/spells/spell.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/config/modifiers.h"
#include "internal/platform/numbers.h"
#include "internal/spells/name_rewrite.h"

namespace valdrith::spells {

namespace {

using db::mysql::DbSpell;

// Effect codes that deal damage at once.
constexpr std::array<int64_t, 3> kDirectDamageEffects{2, 9, 10};
// Effect codes that raise a stat.
constexpr std::array<int64_t, 4> kStatBuffEffects{35, 29, 99, 124};
// Effect codes that the periodic aura rules apply to.
constexpr std::array<int64_t, 2> kPeriodEffects{6, 77};

// A description holding any of these starts the effect multiplier at 2.0.
constexpr std::array<std::string_view, 6> kPowerAndHealingKeywords{
    "attack power", "Attack Power", "spell power", "Spell Power", "healing", "Healing",
};
// With the mana effect code, a description holding any of these selects the mana rule.
constexpr std::array<std::string_view, 2> kManaKeywords{"Mana", "mana"};

constexpr int64_t kManaEffect = 30;
// The item quality that earns the quality factor, and the factor itself.
constexpr int64_t kBonusQuality = 5;
constexpr double kBonusQualityFactor = 1.2;
// Proc chances that earn the proc bonus, and the cap of the proc factor.
constexpr int64_t kLowestBonusProcChance = 1;
constexpr int64_t kHighestBonusProcChance = 99;
constexpr double kProcFactorCap = 2.0;

// A periodic aura: with an effect code in kPeriodEffects, the multiplier becomes the level term
// with LevelTermBase, then lowered to Cap when it exceeds it, then raised by QualityBonus when the
// item quality is above 4.
struct PeriodicAuraRule {
  int64_t AuraCode;
  double LevelTermBase;
  std::optional<double> Cap;
  std::optional<double> QualityBonus;
};

constexpr std::array<PeriodicAuraRule, 3> kPeriodicAuraRules{{
    {3, 2.5, std::nullopt, 0.5},
    {8, 2.5, std::nullopt, std::nullopt},
    {15, 1.5, 2.5, std::nullopt},
}};
constexpr int64_t kQualityBonusAbove = 4;

// One effect slot of a spell: its effect code, aura code and base points.
struct EffectSlot {
  int64_t DbSpell::*Effect;
  int64_t DbSpell::*Aura;
  int64_t DbSpell::*BasePoints;
};

constexpr std::array<EffectSlot, 3> kEffectSlots{{
    {&DbSpell::Effect1, &DbSpell::EffectAura1, &DbSpell::EffectBasePoints1},
    {&DbSpell::Effect2, &DbSpell::EffectAura2, &DbSpell::EffectBasePoints2},
    {&DbSpell::Effect3, &DbSpell::EffectAura3, &DbSpell::EffectBasePoints3},
}};

bool IsIn(std::span<const int64_t> codes, int64_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool ContainsAny(std::string_view text, std::span<const std::string_view> keywords) {
  return std::any_of(keywords.begin(), keywords.end(), [text](std::string_view keyword) {
    return text.find(keyword) != std::string_view::npos;
  });
}

// Two's complement sums and differences, wrapping on overflow.
int64_t WrappingAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrappingSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Rises with the target item level itself: b + 0.132 at level 264.
double LevelTerm(double targetLevel, double base) {
  const double p = 0.1 * targetLevel;
  return std::fma(p, 0.005, base);
}

// The factors shared by every effect slot of one call.
struct CommonFactors {
  int64_t ItemQuality;
  double QualModifier;
  double LevelRatio;
  int64_t ItemLevelDiff;
  double TargetLevel;
};

double EffectMultiplier(const DbSpell& spell, int64_t effect, int64_t aura,
                        const CommonFactors& common) {
  double m = ContainsAny(spell.Description, kPowerAndHealingKeywords) ? 2.0 : 1.0;

  if (effect != 0) {
    if (IsIn(kDirectDamageEffects, effect)) m = LevelTerm(common.TargetLevel, 2.5);
    if (IsIn(kStatBuffEffects, effect) && m < 1.5) m = 1.45;
  }

  if (aura != 0) {
    for (const PeriodicAuraRule& rule : kPeriodicAuraRules) {
      if (aura != rule.AuraCode || !IsIn(kPeriodEffects, effect)) continue;
      m = LevelTerm(common.TargetLevel, rule.LevelTermBase);
      if (rule.Cap && m > *rule.Cap) m = *rule.Cap;
      if (rule.QualityBonus && common.ItemQuality > kQualityBonusAbove) m = m + *rule.QualityBonus;
    }
    if (spell.ProcChance >= kLowestBonusProcChance && spell.ProcChance <= kHighestBonusProcChance) {
      double procFactor = 100.0 / static_cast<double>(spell.ProcChance);
      if (procFactor > kProcFactorCap) procFactor = kProcFactorCap;
      m = m + std::sqrt(procFactor);
    }
  }

  // The mana rule replaces everything above, the proc bonus included.
  if (effect == kManaEffect && ContainsAny(spell.Description, kManaKeywords)) {
    const double levels = static_cast<double>(WrappingAdd(common.ItemLevelDiff, 1));
    const double y = std::log(levels) * 0.4342944819032518;
    m = std::fma(y, 0.3, 1.0);
  }
  return m;
}

}  // namespace

platform::Status Spell::ForceScaleSpell(int64_t fromItemLevel, int64_t toItemLevel,
                                        int64_t itemQuality, std::span<const int64_t> tier) {
  const double qualityFactor = itemQuality == kBonusQuality ? kBonusQualityFactor : 1.0;
  const CommonFactors common{
      .ItemQuality = itemQuality,
      .QualModifier = qualityFactor * config::GearTierMultiplier(tier),
      .LevelRatio = static_cast<double>(toItemLevel) / static_cast<double>(fromItemLevel),
      .ItemLevelDiff = WrappingSub(toItemLevel, fromItemLevel),
      .TargetLevel = static_cast<double>(toItemLevel),
  };

  // The name shows each slot's base points plus one; a slot whose shown value changes (and stays
  // above 1) has its number rewritten.
  std::vector<NumberSwap> swaps;
  for (const EffectSlot& slot : kEffectSlots) {
    int64_t& basePoints = this->*slot.BasePoints;
    if (basePoints == 0) continue;
    const int64_t oldBasePoints = basePoints;
    const double m = EffectMultiplier(*this, this->*slot.Effect, this->*slot.Aura, common);
    const double scaled =
        m * ((static_cast<double>(oldBasePoints) * common.LevelRatio) * common.QualModifier);
    basePoints = platform::TruncateToInt64(scaled);

    const int64_t oldValue = WrappingAdd(oldBasePoints, 1);
    const int64_t newValue = WrappingAdd(basePoints, 1);
    if (oldValue > 1 && newValue > 1 && oldValue != newValue) swaps.push_back({oldValue, newValue});
  }
  Name = RewriteWholeNumbers(Name, swaps);

  Scaled = true;
  return {};
}

}  // namespace valdrith::spells
