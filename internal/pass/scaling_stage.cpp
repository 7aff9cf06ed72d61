#include "internal/pass/scaling_stage.h"

#include <array>
#include <optional>

#include "internal/db/mysql/row_records.h"
#include <fmt/format.h>

#include "internal/platform/log.h"

namespace valdrith::pass {

namespace {

using db::mysql::kWeaponClass;

// Only a weapon with a first damage range has its damage rescaled.
bool HasWeaponDamage(const items::Item& newItem) {
  return newItem.Class == kWeaponClass && newItem.MinDmg1 > 0.0;
}

// Logs why a weapon keeps its stored damage, and keeps the line in `damageKept`.
void KeepDamage(std::optional<std::string>& damageKept, std::string line) {
  VLOG("{}", line);
  damageKept = std::move(line);
}

// Rescales a weapon's damage ranges from the stored original's level to the new level and logs
// the outcome. Items that are no weapon, or have no first damage range, are passed over.
std::optional<platform::Error> ScaleWeaponDamage(items::Item& newItem, const db::mysql::DbItemCsv& item,
                       const db::mysql::DbItem& originalItem, int64_t level,
                       std::optional<std::string>& damageKept) {
  if (!HasWeaponDamage(newItem)) return std::nullopt;
  if (!originalItem.ItemLevel) {
    KeepDamage(damageKept, fmt::format("Item (Entry: {}, Name: '{}'): Cannot scale DPS: the "
                                       "original item's ItemLevel is not set",
                                       item.Entry, item.Name));
    return std::nullopt;
  }
  if (!originalItem.MinDmg1 || !originalItem.MaxDmg1) {
    KeepDamage(damageKept, fmt::format("Item (Entry: {}, Name: '{}'): Cannot scale DPS: the "
                                       "original item's MinDmg1 or MaxDmg1 is not set",
                                       item.Entry, item.Name));
    return std::nullopt;
  }

  // The damage per second it gives is not needed here.
  const auto scaled = newItem.ScaleDPS(*originalItem.ItemLevel, level);
  if (!scaled) {
    if (scaled.error().endsRun) return scaled.error().error;
    KeepDamage(damageKept, fmt::format("Failed to scale DPS: {}", scaled.error().error.Message()));
    return std::nullopt;
  }
  VLOG("Successfully scaled DPS for item {} - {} to oldMinD\tdmg1: {:.6f}, oldMaxDmg1: {:.6f}, "
       "minDmg1: {:.6f}, maxDmg1: {:.6f}",
       item.Entry, item.Name, *originalItem.MinDmg1, *originalItem.MaxDmg1, *newItem.MinDmg1,
       *newItem.MaxDmg1);
  return std::nullopt;
}

}  // namespace

bool MayEndRun(const items::Item& newItem) {
  return HasWeaponDamage(newItem) && !newItem.GetDpsModifier();
}

std::optional<platform::Error> RunItemScalingStage(items::Item& newItem,
                                                  const db::mysql::DbItemCsv& item,
                                                  const db::mysql::DbItem& originalItem,
                                                  int64_t tier,
                                                  std::optional<std::string>* damageKept) {
  std::optional<std::string> kept;
  // The level to scale to is the list row's; the merged item holds the same level unless the
  // list has no ItemLevel column, and then its own stored level stands.
  const std::optional<int64_t> level = item.ItemLevel ? item.ItemLevel : newItem.ItemLevel;
  if (level) {
    newItem.ScaleArmor(*level);
    if (auto runEnding = ScaleWeaponDamage(newItem, item, originalItem, *level, kept)) {
      return runEnding;
    }
  } else {
    const std::string line = fmt::format(
        "Item (Entry: {}, Name: '{}'): Cannot scale armor or DPS: ItemLevel is not set",
        item.Entry, item.Name);
    VLOG("{}", line);
    if (HasWeaponDamage(newItem)) kept = line;
  }
  if (damageKept != nullptr) *damageKept = std::move(kept);

  const std::array<int64_t, 1> optionalTier{tier};
  newItem.ApplyTierModifiers(optionalTier);
  return std::nullopt;
}

}  // namespace valdrith::pass
