/*
 * Turns a stat type code into a display name by a linear search of one constant table of code and
 * name pairs. The codes run from 0 to 48 with gaps at 2 and at 8 to 11, which makes 49 - 5 = 44
 * rows. The table is built at compile time and nothing changes it, so lookups share no mutable
 * state and can run in any order.
 */
#include "internal/items/stat_names.h"

#include <algorithm>
#include <array>
#include <utility>

namespace valdrith::items {

namespace {

// The stat types that carry a weight in the tier stat rule, by code.
constexpr std::array<std::pair<int64_t, std::string_view>, 44> kStatTypeNames{{
    {0, "Mana"},
    {1, "Health"},
    {3, "Agility"},
    {4, "Strength"},
    {5, "Intellect"},
    {6, "Spirit"},
    {7, "Stamina"},
    {12, "Defense rating"},
    {13, "Dodge rating"},
    {14, "Parry rating"},
    {15, "Block rating"},
    {16, "Melee hit rating"},
    {17, "Ranged hit rating"},
    {18, "Spell hit rating"},
    {19, "Melee critical strike rating"},
    {20, "Ranged critical strike rating"},
    {21, "Spell critical strike rating"},
    {22, "Melee hit avoidance rating"},
    {23, "Ranged hit avoidance rating"},
    {24, "Spell hit avoidance rating"},
    {25, "Melee critical avoidance rating"},
    {26, "Ranged critical avoidance rating"},
    {27, "Spell critical avoidance rating"},
    {28, "Melee haste rating"},
    {29, "Ranged haste rating"},
    {30, "Spell haste rating"},
    {31, "Hit rating"},
    {32, "Critical strike rating"},
    {33, "Hit avoidance rating"},
    {34, "Critical avoidance rating"},
    {35, "Resilience rating"},
    {36, "Haste rating"},
    {37, "Expertise rating"},
    {38, "Attack power"},
    {39, "Ranged attack power"},
    {40, "Feral attack power"},
    {41, "Healing power"},
    {42, "Spell damage"},
    {43, "Mana regeneration"},
    {44, "Armor penetration rating"},
    {45, "Spell power"},
    {46, "Health regeneration"},
    {47, "Spell penetration"},
    {48, "Block value"},
}};

}  // namespace

// The view points into a string literal of the table, so a caller may keep it for as long as the
// program runs.
std::optional<std::string_view> StatTypeName(int64_t statType) {
  // The codes have gaps, so a code is not an index into the table: 12 sits in the eighth row, at
  // index 7. Hence the search by code.
  const auto row =
      std::find_if(kStatTypeNames.begin(), kStatTypeNames.end(),
                   [statType](const auto& candidate) { return candidate.first == statType; });
  if (row == kStatTypeNames.end()) return std::nullopt;
  return row->second;
}

}  // namespace valdrith::items
