#include "internal/pass/spell_pass.h"

#include <array>
#include <string_view>

#include "internal/db/mysql/item_constants.h"
#include "internal/pass/row_lines.h"
#include "internal/platform/log.h"
#include "internal/platform/numbers.h"

namespace valdrith::pass {

namespace {

// The spell rescaling needs the level it scales from and the level and quality it scales to.
bool HasScalingInputs(const items::Item& newItem, const db::mysql::DbItemCsv& item,
                      const db::mysql::DbItem& originalItem) {
  std::string_view missing;
  if (!originalItem.ItemLevel) missing = "the stored original item's ItemLevel";
  else if (!newItem.ItemLevel) missing = "the new item's ItemLevel";
  else if (!newItem.Quality) missing = "the new item's Quality";
  if (missing.empty()) return true;
  VLOG(kSpellInputsMissingLine, item.Entry, item.Name, missing);
  return false;
}

}  // namespace

platform::Status RunSpellPass(items::Item& newItem, const db::mysql::DbItemCsv& item,
                              const db::mysql::DbItem& originalItem, int64_t tier,
                              RowWrites& writes) {
  auto spells = newItem.GetSpells();
  if (!spells) {
    VLOG(kSpellsFailedLine, item.Entry, item.Name,
         spells.error().Message());
    return std::unexpected(spells.error());
  }
  if (!spells->empty() && !HasScalingInputs(newItem, item, originalItem)) {
    return platform::Fail("the spells cannot be scaled");
  }

  const std::array<int64_t, 1> tiers{tier};
  for (const spells::Spell& element : *spells) {
    spells::Spell spell = element;
    const int64_t newSpellId = platform::WrappingAdd(spell.ID, db::mysql::SpellIdOffset);
    // A copy that fails on an existing new ID (a re-run, or a spell shared by several slots
    // or items) is still upserted and repointed.
    (void)spell.ForceScaleSpell(*originalItem.ItemLevel, *newItem.ItemLevel, *newItem.Quality,
                                tiers);
    db::mysql::DbSpell scaledSpell = spell;
    scaledSpell.ID = newSpellId;
    writes.AddSpell(spell.ID, scaledSpell);
    newItem.UpdateSpellID(spell.ID, newSpellId);
  }
  return {};
}

}  // namespace valdrith::pass
