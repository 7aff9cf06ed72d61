/*
 * Maps integer codes to multipliers through constant tables of key and value pairs, all searched
 * by one shared helper. A key without a row comes back as nullopt, which leaves the choice of a
 * fallback to the caller. The gear tier multiplier is the exception: it builds on the tier lookup
 * but turns every absent case into the neutral 1.0. The tables are constexpr and nothing here
 * changes state, so calls may come in any order.
 */
#include "internal/config/modifiers.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace valdrith::config {

namespace {

using Row = std::pair<int64_t, double>;

// Multiplier by item quality code.
constexpr std::array<Row, 6> kQualityModifiers{{
    {0, 0.8}, {1, 0.9}, {2, 1.0}, {3, 1.2}, {4, 1.4}, {5, 1.8},
}};

// Multiplier by armor subclass code; there is no row for 5.
constexpr std::array<Row, 5> kMaterialModifiers{{
    {1, 1.2}, {2, 2.2}, {3, 4.75}, {4, 9.0}, {6, 20.0},
}};

// Multiplier by gear tier.
constexpr std::array<Row, 5> kGearTierModifiers{{
    {1, 1.1}, {2, 1.15}, {3, 1.2}, {4, 1.25}, {5, 1.3},
}};

// Weight by stat type code; the codes 2 and 8 to 11 have no row.
constexpr std::array<Row, 44> kStatModifiers{{
    {0, 1.0},  {1, 1.0},  {3, 1.0},  {4, 1.0},  {5, 1.0},  {6, 1.0},  {7, 1.0},  {12, 2.25},
    {13, 1.0}, {14, 1.0}, {15, 1.25}, {16, 1.0}, {17, 1.0}, {18, 1.0}, {19, 1.0}, {20, 1.0},
    {21, 1.0}, {22, 1.0}, {23, 1.0}, {24, 1.0}, {25, 1.0}, {26, 1.0}, {27, 1.0}, {28, 1.0},
    {29, 1.0}, {30, 1.0}, {31, 2.9}, {32, 1.0}, {33, 1.0}, {34, 1.0}, {35, 1.0}, {36, 1.0},
    {37, 1.0}, {38, 0.5}, {39, 0.5}, {40, 0.5}, {41, 0.5}, {42, 0.5}, {43, 2.5}, {44, 1.0},
    {45, 0.5}, {46, 1.0}, {47, 2.0}, {48, 2.0},
}};

// Damage multiplier by weapon subclass; a subclass without a row is no weapon.
constexpr std::array<Row, 16> kWeaponTypeModifiers{{
    {0, 0.58}, {4, 0.58}, {7, 0.58},  {13, 0.58}, {15, 0.58}, {1, 0.85}, {5, 0.85}, {6, 0.85},
    {8, 0.85}, {10, 0.85}, {17, 0.85}, {2, 0.7},  {3, 0.7},   {16, 0.7}, {18, 0.7}, {19, 0.7},
}};

// Scans from the front because the rows need not be sorted: the weapon table is grouped by value,
// and a binary search would miss keys there. The first match wins, so a repeated key would hide
// its later row. Key 5 in the material table passes 1, 2, 3, 4 and 6 and gives nullopt.
std::optional<double> Lookup(std::span<const Row> table, int64_t key) {
  const auto row = std::find_if(table.begin(), table.end(),
                                [key](const Row& candidate) { return candidate.first == key; });
  if (row == table.end()) return std::nullopt;
  return row->second;
}

}  // namespace

std::optional<double> QualityModifiers(int64_t quality) { return Lookup(kQualityModifiers, quality); }

std::optional<double> MaterialModifiers(int64_t armorSubclass) {
  return Lookup(kMaterialModifiers, armorSubclass);
}

std::optional<double> GearTierModifiers(int64_t tier) { return Lookup(kGearTierModifiers, tier); }

std::optional<double> StatModifiers(int64_t statType) { return Lookup(kStatModifiers, statType); }

std::optional<double> WeaponTypeModifiers(int64_t weaponSubclass) {
  return Lookup(kWeaponTypeModifiers, weaponSubclass);
}

double GearTierMultiplier(std::span<const int64_t> optionalTier) {
  // Must come before front(), which is undefined on an empty span.
  if (optionalTier.empty()) return 1.0;
  // Later integers are ignored: {4, 1} gives 1.25, the value of tier 4.
  const int64_t tier = optionalTier.front();
  if (tier < kLowestGearTier || tier > kHighestGearTier) return 1.0;
  // Tiers 1 to 5 all have rows now; the fallback matters once the bounds and the table differ.
  return GearTierModifiers(tier).value_or(1.0);
}

}  // namespace valdrith::config
