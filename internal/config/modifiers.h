#pragma once

#include <cstdint>
#include <optional>

namespace valdrith::config {

// The fixed multiplier tables. Each lookup gives the value, or nullopt when the table has no
// row for the key.
std::optional<double> QualityModifiers(int64_t quality);
std::optional<double> MaterialModifiers(int64_t armorSubclass);
std::optional<double> GearTierModifiers(int64_t tier);
std::optional<double> StatModifiers(int64_t statType);

}  // namespace valdrith::config
