#include <array>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "internal/config/modifiers.h"
#include "internal/db/mysql/row_records.h"
#include "internal/items/item.h"
#include "internal/platform/log.h"
#include "internal/platform/numbers.h"

namespace valdrith::items {

namespace {

using db::mysql::kArmorClass;

// Constants of the damage rule.
constexpr double kLevelExponent = 1.012;
// Divided by kDamageDivisor, these put the two ends of the range at 0.70 and 1.35 times the damage
// of one swing.
constexpr double kMinimumFactor = 70;
constexpr double kMaximumFactor = 135;
constexpr double kSecondRangeShare = 0.85;
constexpr double kMillisecondsPerSecond = 1000;
constexpr double kDamageDivisor = 100;

// The damage values ScaleDPS stores, computed before any of them is stored.
struct ScaledDamage {
  double minDmg1 = 0;
  double maxDmg1 = 0;
  std::optional<double> minDmg2;  // set when the second range is in use
  std::optional<double> maxDmg2;

  // An unset second range counts as 0 here, so it cannot cause a refusal; infinity and NaN both
  // do.
  bool IsFinite() const {
    return std::isfinite(minDmg1) && std::isfinite(maxDmg1) &&
           std::isfinite(minDmg2.value_or(0)) && std::isfinite(maxDmg2.value_or(0));
  }
};

}  // namespace

void Item::ScaleArmor(int64_t itemLevel) {
  if (!Class || !Armor || !Quality || !Subclass || !Material) {
    VLOG("Item (Entry: {}, Name: '{}'): Cannot scale armor: one or more required pointer fields "
         "(Class, Armor, Quality, Subclass, Material) are nil.",
         Entry, Name);
    return;
  }
  // The field check above runs first, so an item of another class that lacks one of those fields
  // is still logged.
  if (*Class != kArmorClass || *Armor <= 0) return;

  // The material modifier goes by the armor subclass, not by Material.
  const std::optional<double> qualityModifier = config::QualityModifiers(*Quality);
  const std::optional<double> materialModifier = config::MaterialModifiers(*Subclass);
  if (qualityModifier && materialModifier) {
    const double scaledArmorValue =
        platform::Ceiling((static_cast<double>(itemLevel) * *qualityModifier) * *materialModifier);
    // The value is already whole after rounding up, so truncation only changes its type.
    Armor = platform::TruncateToInt64(scaledArmorValue);
    return;
  }

  std::string issues;
  const auto addIssue = [&issues](const std::string& issue) {
    if (!issues.empty()) issues += "; ";
    issues += issue;
  };
  if (!qualityModifier) addIssue(fmt::format("invalid Quality key: {}", *Quality));
  if (!materialModifier) {
    addIssue(fmt::format("invalid Subclass key for MaterialModifier: {}", *Subclass));
  }
  VLOG("Item (Entry: {}, Name: '{}'): Could not scale armor. Issues: {}. Original Armor: {}", Entry,
       Name, issues, *Armor);
}

platform::Result<double> Item::GetDpsModifier() const {
  if (!Subclass) return platform::Fail("subclass on the item is not set");
  if (!Quality) return platform::Fail("quality is not set");
  const std::optional<double> typeModifier = config::WeaponTypeModifiers(*Subclass);
  // A quality without a row weakens the weapon to nothing rather than failing.
  const double qualityModifier = config::QualityModifiers(*Quality).value_or(0.0);
  if (!typeModifier) {
    return platform::Fail(fmt::format("Item subclass is not a weapon {}", *Subclass));
  }
  return qualityModifier * *typeModifier;
}

// Only the first damage range counts. For 2 to 3 damage and a delay of 4000, 2.5 / 4 is 0.625,
// which becomes 0.63.
platform::Result<double> Item::GetDPS() const {
  if (!MinDmg1 || !MaxDmg1) return platform::Fail("MinDmg1 or MaxDmg1 is not set");
  if (!Delay) return platform::Fail("delay is not set");
  const double averageDamage = 0.5 * (*MinDmg1 + *MaxDmg1);
  const double delaySeconds = *Delay / kMillisecondsPerSecond;
  const double damagePerSecond = averageDamage / delaySeconds;
  // Two decimals, halves away from zero.
  return platform::RoundHalfAwayFromZero(100 * damagePerSecond) / 100;
}

std::expected<double, DpsRefusal> Item::ScaleDPS(int64_t oldLevel, int64_t level) {
  const auto refuse = [](std::string reason) {
    return std::unexpected(DpsRefusal{platform::Error(std::move(reason))});
  };
  if (!ItemLevel) return refuse("ItemLevel is not set");
  if (!Delay) return refuse("delay is not set");
  const platform::Result<double> modifier = GetDpsModifier();
  if (!modifier) {
    // This is the one refusal that sets endsRun; those made by refuse leave it false.
    return std::unexpected(
        DpsRefusal{platform::Error::Wrap(kDpsModifierFailure, modifier.error()), true});
  }
  // The modifier counts a quality without a row as 0, which would leave the weapon no damage.
  if (!config::QualityModifiers(*Quality)) {
    // Quality can be dereferenced because GetDpsModifier has already failed when it is unset.
    return refuse(fmt::format("invalid Quality key: {}", *Quality));
  }

  // Nothing is stored unless every value the rule needs is there and every result is finite.
  const auto refuseItem = [this, &refuse](std::string_view reason) {
    return refuse(fmt::format("Item (Entry: {}, Name: '{}'): Cannot scale DPS: {}", Entry, Name,
                              reason));
  };
  // No level ratio is formed from a level of 0 or below.
  if (oldLevel <= 0) return refuseItem(fmt::format("oldLevel is {}, not above 0", oldLevel));
  if (level <= 0) return refuseItem(fmt::format("level is {}, not above 0", level));
  if (!MinDmg2) return refuseItem("MinDmg2 is not set");
  if (*MinDmg2 != 0 && !MaxDmg2) return refuseItem("MaxDmg2 is not set");
  // A zero minimum short-circuits this test, so an absent MaxDmg2 is not dereferenced.
  const bool secondRangeInUse = *MinDmg2 != 0 && *MaxDmg2 != 0;
  // The old first range is needed only for the ratios below; without a second range it is
  // overwritten unread.
  if (secondRangeInUse && (!MinDmg1 || !MaxDmg1)) {
    return refuseItem("MinDmg1 or MaxDmg1 is not set");
  }

  // Equal levels give a factor of 1, and going from 100 to 200 gives about 2.017.
  const double scalingFactor =
      std::pow(static_cast<double>(level) / static_cast<double>(oldLevel), kLevelExponent);
  const double dps = (static_cast<double>(level) * *modifier) * scalingFactor;
  const double adjDps = (dps * (*Delay / kMillisecondsPerSecond)) / kDamageDivisor;
  double minimum = kMinimumFactor * adjDps;
  double maximum = kMaximumFactor * adjDps;

  ScaledDamage scaled;
  if (secondRangeInUse) {
    // The ratios use the old values, so they must be formed before the stores below. With 50 to 80
    // and 10 to 20 they are 0.2 and 0.25.
    const double ratioMin = *MinDmg2 / *MinDmg1;
    const double ratioMax = *MaxDmg2 / *MaxDmg1;
    const double minimum2 = platform::Ceiling(minimum * ratioMin);
    const double maximum2 = platform::Ceiling(maximum * ratioMax);
    scaled.minDmg2 = minimum2;
    scaled.maxDmg2 = maximum2;
    // The second range's share comes off the first range, each in one fused step.
    minimum = std::fma(-minimum2, kSecondRangeShare, minimum);
    maximum = std::fma(-maximum2, kSecondRangeShare, maximum);
  }
  // With the second range already rounded up to 15, a minimum of 73.5 drops by 15 * 0.85 to 60.75
  // and is stored as 61.
  scaled.minDmg1 = platform::Ceiling(minimum);
  scaled.maxDmg1 = platform::Ceiling(maximum);
  if (!scaled.IsFinite()) return refuseItem("scaled damage is not finite");

  // A second range with only one non-zero end is not in use and keeps its old values.
  if (secondRangeInUse) {
    MinDmg2 = scaled.minDmg2;
    MaxDmg2 = scaled.maxDmg2;
  }
  MinDmg1 = scaled.minDmg1;
  MaxDmg1 = scaled.maxDmg1;
  // GetDPS reads the members, so it has to run after the new first range is stored.
  const platform::Result<double> damagePerSecond = GetDPS();
  if (!damagePerSecond) return refuse(damagePerSecond.error().Message());
  return *damagePerSecond;
}

}  // namespace valdrith::items
