#pragma once

#include <cstdint>
#include <span>

#include "internal/db/mysql/row_records.h"
#include "internal/platform/error.h"

namespace valdrith::spells {

// The in-memory spell: a spell_dbc row and two working fields.
struct Spell : db::mysql::DbSpell {
  bool Scaled = false;
  // The item spell slot (1, 2 or 3) the spell was loaded from.
  int64_t ItemSpellSlot = 0;

  // Rescales the three base points, and the numbers in the name that showed them, from the
  // item that carried the spell (fromItemLevel) to the generated item (toItemLevel,
  // itemQuality) at the gear tier given as the first element of tier. Never fails.
  platform::Status ForceScaleSpell(int64_t fromItemLevel, int64_t toItemLevel, int64_t itemQuality,
                                   std::span<const int64_t> tier);
};

}  // namespace valdrith::spells
