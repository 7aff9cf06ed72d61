#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/mysql/row_records.h"
#include "internal/platform/error.h"
#include "internal/spells/spell.h"

namespace valdrith::items {

// Why ScaleDPS left the damage ranges as they were. When the weapon's damage modifier cannot be
// formed, the run cannot go on: the caller ends it, or reports that it would end.
inline constexpr std::string_view kDpsModifierFailure = "Error getting DPS modifier";

struct DpsRefusal {
  platform::Error error;
  bool endsRun = false;
};

struct ItemStat {
  int64_t Value = 0;
  double Percent = 0;
  std::string Type;
  double AdjValue = 0;
};

// The in-memory item: the merged item_template row plus working fields. The scaling
// operations change it in place.
struct Item : db::mysql::DbItem {
  std::map<int64_t, std::shared_ptr<ItemStat>> StatsMap;
  int64_t ConvStatCount = 0;
  // The kept spell list, filled by GetSpells and emptied by UpdateSpellID.
  std::vector<spells::Spell> Spells;
  int64_t Difficulty = 0;

  // Armor and weapon damage (armor_and_damage.cpp).
  void ScaleArmor(int64_t itemLevel);
  platform::Result<double> GetDpsModifier() const;
  platform::Result<double> GetDPS() const;
  // A quality without a row in the quality table leaves the damage as it is ("invalid Quality
  // key: %d") rather than scaling it to nothing, and so does a level of 0 or below, old or new.
  std::expected<double, DpsRefusal> ScaleDPS(int64_t oldLevel, int64_t level);

  // Optional integer fields by field name (field_access.cpp).
  platform::Result<int64_t> GetField(std::string_view fieldName) const;
  void UpdateField(std::string_view fieldName, int64_t value);

  // Stat values by gear tier and stat weight (tier_stats.cpp).
  void ApplyTierModifiers(std::span<const int64_t> optionalTier);

  // The item's spells (item_spells.cpp).
  platform::Result<std::vector<spells::Spell>> GetSpells();
  // The spell IDs that the three slots name, slot 1 first (0 and -1 name none).
  std::vector<int64_t> NamedSpellIds() const;
  bool UpdateSpellID(int64_t oldSpellId, int64_t newSpellId);
};

// A fresh item holding a copy of the row.
Item ItemFromDbItem(const db::mysql::DbItem& dbItem);

}  // namespace valdrith::items
