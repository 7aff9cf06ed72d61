#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace valdrith::items {

// What a stat type code stands for, for showing stats to people; nullopt for a code that no
// stat has (2, 8 to 11, and every code below 0 or above 48).
std::optional<std::string_view> StatTypeName(int64_t statType);

}  // namespace valdrith::items
