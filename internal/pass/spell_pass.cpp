#include "internal/pass/spell_pass.h"

#include <array>
#include <string_view>
#include <utility>

#include "internal/db/mysql/row_records.h"
#include "internal/pass/row_lines.h"
#include "internal/platform/log.h"
#include "internal/platform/numbers.h"

namespace valdrith::pass {

namespace {

constexpr std::string_view kOriginalLevel = "the stored original item's ItemLevel";
constexpr std::string_view kNewLevel = "the new item's ItemLevel";

}  // namespace

// The spell rescaling needs the level it scales from and the level and quality it scales to,
// and a level ratio needs both levels above 0.
bool HasSpellScalingInputs(const items::Item& newItem, const db::mysql::DbItemCsv& item,
                           const db::mysql::DbItem& originalItem) {
  // Stays empty while nothing is missing. The checks run in order, so only the first missing value
  // is named.
  std::string_view missing;
  if (!originalItem.ItemLevel) missing = kOriginalLevel;
  else if (!newItem.ItemLevel) missing = kNewLevel;
  else if (!newItem.Quality) missing = "the new item's Quality";
  if (!missing.empty()) {
    VLOG(kSpellInputsMissingLine, item.Entry, item.Name, missing);
    return false;
  }
  // Both levels are known to be set by now. If both are 0 or below, the stored original's is the
  // one logged.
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

std::vector<ScaledSpell> ScaleItemSpells(items::Item& newItem,
                                         const db::mysql::DbItem& originalItem, int64_t tier,
                                         std::span<const spells::Spell> spells) {
  const std::array<int64_t, 1> tiers{tier};
  std::vector<ScaledSpell> scaled;
  for (const spells::Spell& element : spells) {
    // Scaling works on a copy, so the caller's loaded spells stay as they were.
    spells::Spell spell = element;
    const int64_t newSpellId = platform::WrappingAdd(spell.ID, db::mysql::SpellIdOffset);
    (void)spell.ForceScaleSpell(*originalItem.ItemLevel, *newItem.ItemLevel, *newItem.Quality,
                                tiers);
    db::mysql::DbSpell copy = spell;
    // Only the copy is renumbered; `spell.ID` must remain the source ID for the two lines below.
    copy.ID = newSpellId;
    scaled.push_back({spell.ID, std::move(copy)});
    newItem.UpdateSpellID(spell.ID, newSpellId);
  }
  return scaled;
}

platform::Status RunSpellPass(items::Item& newItem, const db::mysql::DbItemCsv& item,
                              const db::mysql::DbItem& originalItem, int64_t tier,
                              RowWrites& writes) {
  auto spells = newItem.GetSpells();
  if (!spells) {
    VLOG(kSpellsFailedLine, item.Entry, item.Name,
         spells.error().Message());
    return std::unexpected(spells.error());
  }
  // An item without spells passes even when its levels or quality are unset, and queues nothing.
  if (!spells->empty() && !HasSpellScalingInputs(newItem, item, originalItem)) {
    // The exact reason has been logged already, so this text stays general. No write has been
    // added at this point.
    return platform::Fail("the spells cannot be scaled");
  }

  // A copy that fails on an existing new ID (a re-run, or a spell shared by several slots or
  // items) is still upserted and repointed.
  for (const ScaledSpell& spell : ScaleItemSpells(newItem, originalItem, tier, *spells)) {
    writes.AddSpell(spell.sourceId, spell.copy);
  }
  return {};
}

}  // namespace valdrith::pass
