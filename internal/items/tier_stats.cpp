#include <string>

#include <fmt/format.h>

#include "internal/config/modifiers.h"
#include "internal/items/item.h"
#include "internal/platform/numbers.h"

namespace valdrith::items {

namespace {

constexpr int kStatSlots = 10;
// Generated items get half again their stats on top of the tier, whatever the tier.
constexpr double kCatchUpBonus = 1.5;

// The reciprocal of the stat's weight; a weight that is not above 0 leaves the value as is.
double InverseStatModifier(int64_t statType) {
  const double statModifier = config::StatModifiers(statType).value_or(1.0);
  return statModifier > 0 ? 1.0 / statModifier : 1.0;
}

}  // namespace

void Item::ApplyTierModifiers(std::span<const int64_t> optionalTier) {
  const double tierModifier = config::GearTierMultiplier(optionalTier);
  const double catchUpBonus = kCatchUpBonus;

  for (int slot = 1; slot <= kStatSlots; ++slot) {
    const std::string statTypeField = fmt::format("StatType{}", slot);
    const std::string statValueField = fmt::format("StatValue{}", slot);
    const auto statType = GetField(statTypeField);
    const auto statValue = GetField(statValueField);
    // An empty slot, or one whose field is absent, keeps its value.
    if (!statType || !statValue || *statType == 0 || *statValue == 0) continue;

    const double inverseModifier = InverseStatModifier(*statType);
    // Each product is rounded before the next; the weight goes in as its reciprocal.
    double newValue = static_cast<double>(*statValue) * tierModifier;
    newValue = newValue * inverseModifier;
    newValue = newValue * catchUpBonus;
    UpdateField(statValueField, platform::TruncateToInt64(newValue));
  }
}

}  // namespace valdrith::items
