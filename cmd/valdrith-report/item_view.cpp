/*
 * Turns the raw fields of an item into what the page shows: its kind, damage per second, quality,
 * stat labels, numbers and the stat slots of two items side by side. The functions keep no state
 * and don't touch the database. Absent fields read as 0 where they are compared, and codes without
 * a name get a label with the number, so odd data still yields text.
 */
#include "cmd/valdrith-report/item_view.h"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "internal/items/item.h"
#include "internal/items/stat_names.h"

namespace valdrith::report {

namespace {

using db::mysql::DbItem;

constexpr int64_t kWeaponClass = 2;
constexpr int64_t kArmorClass = 4;
constexpr int kStatSlots = 10;

// Quality names by code, 0 to 7; each has its colour in the page's style sheet.
constexpr std::array<std::string_view, 8> kQualityNames{
    "Poor", "Common", "Uncommon", "Rare", "Epic", "Legendary", "Artifact", "Heirloom",
};

// The type and value of stat slot 1 to 10; an absent field reads as 0.
std::pair<int64_t, int64_t> StatSlot(const DbItem& item, int slot) {
  // Pointers to the fields let a slot number select a pair without copying all twenty values.
  const std::array<std::pair<const std::optional<int64_t>*, const std::optional<int64_t>*>,
                   kStatSlots>
      slots{{
          {&item.StatType1, &item.StatValue1},
          {&item.StatType2, &item.StatValue2},
          {&item.StatType3, &item.StatValue3},
          {&item.StatType4, &item.StatValue4},
          {&item.StatType5, &item.StatValue5},
          {&item.StatType6, &item.StatValue6},
          {&item.StatType7, &item.StatValue7},
          {&item.StatType8, &item.StatValue8},
          {&item.StatType9, &item.StatValue9},
          {&item.StatType10, &item.StatValue10},
      }};
  // The slot must be 1 to 10; the index isn't checked, and slot 0 would wrap to a huge one.
  const auto [type, value] = slots[static_cast<size_t>(slot - 1)];
  return {type->value_or(0), value->value_or(0)};
}

}  // namespace

// The class alone is not enough: an item of the weapon class with no minimum damage, or an absent
// one, is not counted.
bool IsWeapon(const DbItem& item) {
  return item.Class == kWeaponClass && item.MinDmg1.value_or(0) > 0;
}

bool IsArmorPiece(const DbItem& item) {
  return item.Class == kArmorClass && item.Armor.value_or(0) > 0;
}

// An absent, zero or negative delay gives no value before GetDPS is asked, and an error from
// GetDPS is dropped, so the caller sees just that there is none.
std::optional<double> Dps(const DbItem& item) {
  if (item.Delay.value_or(0) <= 0) return std::nullopt;
  const auto dps = items::ItemFromDbItem(item).GetDPS();
  if (!dps) return std::nullopt;
  return *dps;
}

// The range is checked before the cast to an index. Code 4 gives Epic with q4; code 9 gives the
// text quality 9 and no style class.
QualityLook LookOfQuality(int64_t quality) {
  if (quality < 0 || quality >= static_cast<int64_t>(kQualityNames.size())) {
    return {fmt::format("quality {}", quality), ""};
  }
  return {std::string(kQualityNames[static_cast<size_t>(quality)]), fmt::format("q{}", quality)};
}

std::string StatLabel(int64_t statType) {
  const auto name = items::StatTypeName(statType);
  return name ? std::string(*name) : fmt::format("stat type {}", statType);
}

// Whole numbers below 1e15 print without decimals; others get at most two. 12.5 becomes 12.50 and
// then 12.5, while 3.004 becomes 3.00 and ends as 3.
std::string Number(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return fmt::format("{:.0f}", value);
  }
  std::string text = fmt::format("{:.2f}", value);
  while (text.ends_with('0')) text.pop_back();
  if (text.ends_with('.')) text.pop_back();
  return text;
}

// Compares by slot position, not by stat type, so a stat that moved to another slot shows in both.
// A missing item counts as ten empty slots.
std::vector<StatChange> StatChanges(const std::optional<DbItem>& source,
                                    const std::optional<DbItem>& staged) {
  std::vector<StatChange> changes;
  for (int slot = 1; slot <= kStatSlots; ++slot) {
    const auto [oldType, oldValue] =
        source ? StatSlot(*source, slot) : std::pair<int64_t, int64_t>{};
    const auto [newType, newValue] =
        staged ? StatSlot(*staged, slot) : std::pair<int64_t, int64_t>{};
    // A slot shows when it holds a value on either side (type 0 is a stat of its own).
    if (oldValue == 0 && newValue == 0 && oldType == 0 && newType == 0) continue;
    // Equal slots are kept too: type 7 with 20 on both sides still gives an entry, so callers must
    // compare the values themselves.
    changes.push_back({slot, oldType, oldValue, newType, newValue});
  }
  return changes;
}

}  // namespace valdrith::report
