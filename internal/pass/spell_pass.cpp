#include "internal/pass/spell_pass.h"

#include <array>
#include <string_view>
#include <utility>

#include "internal/db/mysql/item_constants.h"
#include "internal/pass/row_lines.h"
#include "internal/platform/log.h"
#include "internal/platform/numbers.h"

namespace valdrith::pass {

namespace {

constexpr std::string_view kOriginalLevel = "the stored original item's ItemLevel";
constexpr std::string_view kNewLevel = "the new item's ItemLevel";

// The spell rescaling needs the level it scales from and the level and quality it scales to,
// and a level ratio needs both levels above 0.
bool HasScalingInputs(const items::Item& newItem, const db::mysql::DbItemCsv& item,
                      const db::mysql::DbItem& originalItem) {
  std::string_view missing;
  if (!originalItem.ItemLevel) missing = kOriginalLevel;
  else if (!newItem.ItemLevel) missing = kNewLevel;
  else if (!newItem.Quality) missing = "the new item's Quality";
  if (!missing.empty()) {
    VLOG(kSpellInputsMissingLine, item.Entry, item.Name, missing);
    return false;
  }
  const std::array<std::pair<std::string_view, int64_t>, 2> levels{{
      {kOriginalLevel, *originalItem.ItemLevel},
      {kNewLevel, *newItem.ItemLevel},
  }};
  for (const auto& [which, level] : levels) {
    if (level > 0) continue;
    VLOG(kSpellLevelNotAboveZeroLine, item.Entry, item.Name, which, level);
    return false;
  }
  return true;
}

}  // namespace

bool RunSpellPass(items::Item& newItem, const db::mysql::DbItemCsv& item,
                  const db::mysql::DbItem& originalItem, int64_t tier, RowWrites& writes) {
  auto spells = newItem.GetSpells();
  if (!spells) {
    VLOG(kSpellsFailedLine, item.Entry, item.Name,
         spells.error().Message());
    return false;
  }
  if (!spells->empty() && !HasScalingInputs(newItem, item, originalItem)) return false;

  const std::array<int64_t, 1> tiers{tier};
  for (const spells::Spell& element : *spells) {
    spells::Spell spell = element;
    const int64_t newSpellId = platform::WrappingAdd(spell.ID, db::mysql::SpellIdOffset);
    // A copy that fails on an existing new ID (a re-run, or a spell shared by several slots
    // or items) is still upserted and repointed. The rescaling never fails.
    (void)spell.ForceScaleSpell(*originalItem.ItemLevel, *newItem.ItemLevel, *newItem.Quality,
                                tiers);
    db::mysql::DbSpell scaledSpell = spell;
    scaledSpell.ID = newSpellId;
    writes.AddSpell(spell.ID, scaledSpell);
    newItem.UpdateSpellID(spell.ID, newSpellId);
  }
  return true;
}

}  // namespace valdrith::pass
