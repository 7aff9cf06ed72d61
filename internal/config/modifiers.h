#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace valdrith::config {

// The fixed multiplier tables. Each lookup gives the value, or nullopt when the table has no
// row for the key.
std::optional<double> QualityModifiers(int64_t quality);
std::optional<double> MaterialModifiers(int64_t armorSubclass);
std::optional<double> GearTierModifiers(int64_t tier);
std::optional<double> StatModifiers(int64_t statType);
// Damage multiplier by weapon subclass; a subclass without a row is no weapon.
std::optional<double> WeaponTypeModifiers(int64_t weaponSubclass);

// The gear tiers that scale.
inline constexpr int64_t kLowestGearTier = 1;
inline constexpr int64_t kHighestGearTier = 5;

// The multiplier of a gear tier given as the first of zero or more integers: the table's value
// for a tier from kLowestGearTier to kHighestGearTier, and 1.0 for no tier, any other tier or a
// tier without a row.
double GearTierMultiplier(std::span<const int64_t> optionalTier);

}  // namespace valdrith::config
