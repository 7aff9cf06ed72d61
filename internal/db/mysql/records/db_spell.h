#pragma once

// The spell record, one spell_dbc row.

#include <cstdint>
#include <span>
#include <string>

#include "internal/db/mysql/records/field_table.h"

namespace valdrith::db::mysql {

// One spell_dbc row as the tool reads and writes it; no field is optional.
struct DbSpell {
  int64_t ID = 0;
  std::string Name;
  std::string Description;
  std::string AuraDescription;
  int64_t ProcChance = 0;
  int64_t SpellLevel = 0;
  int64_t Effect1 = 0;
  int64_t Effect2 = 0;
  int64_t Effect3 = 0;
  int64_t EffectDieSides1 = 0;
  int64_t EffectDieSides2 = 0;
  int64_t EffectDieSides3 = 0;
  int64_t EffectRealPointsPerLevel1 = 0;
  int64_t EffectRealPointsPerLevel2 = 0;
  int64_t EffectRealPointsPerLevel3 = 0;
  int64_t EffectBasePoints1 = 0;
  int64_t EffectBasePoints2 = 0;
  int64_t EffectBasePoints3 = 0;
  int64_t EffectAura1 = 0;
  int64_t EffectAura2 = 0;
  int64_t EffectAura3 = 0;
  int64_t EffectBonusMultiplier1 = 0;
  int64_t EffectBonusMultiplier2 = 0;
  int64_t EffectBonusMultiplier3 = 0;

  bool operator==(const DbSpell&) const = default;
};

// The 24 fields of DbSpell in field order, which is also the spell column order.
std::span<const Field<DbSpell>> DbSpellFields();

}  // namespace valdrith::db::mysql
