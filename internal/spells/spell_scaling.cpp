#include "internal/spells/spell.h"

namespace valdrith::spells {

platform::Status Spell::ForceScaleSpell(int64_t, int64_t, int64_t, std::span<const int64_t>) {
  Scaled = true;
  return {};
}

}  // namespace valdrith::spells
