/*
 * Derives what the report shows of an item from its database row and compares a source row with
 * its staged one. IsWeapon and IsArmorPiece decide whether LowerDps and LowerArmor apply at all,
 * and LowerValues joins those two answers with the lowered slots from StatChanges. Nothing is kept
 * between calls.
 */
#include "internal/report/item_view.h"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "internal/db/mysql/row_records.h"
#include "internal/items/item.h"
#include "internal/items/stat_names.h"

namespace valdrith::report {

namespace {

using db::mysql::DbItem;
using db::mysql::kArmorClass;
using db::mysql::kWeaponClass;

// Quality names by code, 0 to 7; each has its colour in the page's style sheet.
constexpr std::array<std::string_view, 8> kQualityNames{
    "Poor", "Common", "Uncommon", "Rare", "Epic", "Legendary", "Artifact", "Heirloom",
};

// The type and value of a stat slot; an absent field reads as 0.
std::pair<int64_t, int64_t> StatOf(const DbItem& item, const db::mysql::StatSlot<DbItem>& slot) {
  return {(item.*slot.StatType).value_or(0), (item.*slot.StatValue).value_or(0)};
}

}  // namespace

bool IsWeapon(const DbItem& item) {
  return item.Class == kWeaponClass && item.MinDmg1.value_or(0) > 0;
}

bool IsArmorPiece(const DbItem& item) {
  return item.Class == kArmorClass && item.Armor.value_or(0) > 0;
}

std::optional<double> Dps(const DbItem& item) {
  // An absent, zero or negative delay ends here, before the item is converted.
  if (item.Delay.value_or(0) <= 0) return std::nullopt;
  const auto dps = items::ItemFromDbItem(item).GetDPS();
  if (!dps) return std::nullopt;
  return *dps;
}

QualityLook LookOfQuality(int64_t quality) {
  // The sign is checked before the cast to size_t, which would turn a negative code into a huge
  // index.
  if (quality < 0 || quality >= static_cast<int64_t>(kQualityNames.size())) {
    return {fmt::format("quality {}", quality), ""};
  }
  return {std::string(kQualityNames[static_cast<size_t>(quality)]), fmt::format("q{}", quality)};
}

std::string StatLabel(int64_t statType) {
  const auto name = items::StatTypeName(statType);
  return name ? std::string(*name) : fmt::format("stat type {}", statType);
}

std::string Number(double value) {
  // Below 1e15 a double holds whole numbers exactly, so no digit shown is made up.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return fmt::format("{:.0f}", value);
  }
  // 12.5 prints as "12.50" and loses one zero; 100.001 prints as "100.00" and ends as "100", since
  // the point stops the loop before the whole part's own zeros.
  std::string text = fmt::format("{:.2f}", value);
  while (text.ends_with('0')) text.pop_back();
  if (text.ends_with('.')) text.pop_back();
  return text;
}

std::vector<StatChange> StatChanges(const std::optional<DbItem>& source,
                                    const std::optional<DbItem>& staged) {
  std::vector<StatChange> changes;
  int slot = 0;
  for (const db::mysql::StatSlot<DbItem>& fields : db::mysql::StatSlots<DbItem>()) {
    // Counted before empty slots are skipped, so the number stays the slot's position, from 1.
    ++slot;
    const auto [oldType, oldValue] =
        source ? StatOf(*source, fields) : std::pair<int64_t, int64_t>{};
    const auto [newType, newValue] =
        staged ? StatOf(*staged, fields) : std::pair<int64_t, int64_t>{};
    // A slot shows when it holds a value on either side (type 0 is a stat of its own).
    if (oldValue == 0 && newValue == 0 && oldType == 0 && newType == 0) continue;
    changes.push_back({slot, oldType, oldValue, newType, newValue});
  }
  return changes;
}

bool LowerArmor(const DbItem& source, const DbItem& staged) {
  // One side being an armor piece is enough: armor that falls from 50 to 0 leaves a staged item
  // that no longer is one, yet it counts as lower.
  if (!IsArmorPiece(source) && !IsArmorPiece(staged)) return false;
  return source.Armor && staged.Armor && *staged.Armor < *source.Armor;
}

bool LowerDps(const DbItem& source, const DbItem& staged) {
  if (!IsWeapon(source) && !IsWeapon(staged)) return false;
  const auto oldDps = Dps(source);
  const auto newDps = Dps(staged);
  return oldDps && newDps && *newDps < *oldDps;
}

std::vector<std::string> LowerValues(const std::optional<DbItem>& source,
                                     const std::optional<DbItem>& staged) {
  std::vector<std::string> lower;
  // A missing item would read as zeros in each slot, and a source stat of type 0 would then pass
  // for lowered.
  if (!source || !staged) return lower;
  if (LowerArmor(*source, *staged)) lower.emplace_back("armor");
  if (LowerDps(*source, *staged)) lower.emplace_back("DPS");
  for (const StatChange& stat : StatChanges(source, staged)) {
    // Lower() requires equal types, so the old type names both sides; a slot that changed its stat
    // is not listed.
    if (stat.Lower()) lower.push_back(StatLabel(stat.oldType));
  }
  return lower;
}

}  // namespace valdrith::report
