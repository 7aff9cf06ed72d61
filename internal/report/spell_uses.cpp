/*
 * Gathers, row by row, which entries point at each spell copy; rows have to be added in list
 * order, since `named` keeps the first and `holder` the last.
 */
#include "internal/report/spell_uses.h"

#include <algorithm>

namespace valdrith::report {

void SpellCopyUses::Add(const ReportRow& row, size_t number) {
  if (!row.staged) return;
  for (const SpellChange& spell : row.spells) {
    if (spell.newId == spell.oldId || spell.newId == 0) continue;
    SpellCopyUse& use = uses_[spell.newId];
    const RowRef ref{number, row.entry, row.line};
    // A repeated entry is not counted again, but its later stored row still becomes the holder
    // below.
    if (entries_[spell.newId].insert(row.entry).second) {
      if (use.named.size() < rowsNamed_) use.named.push_back(ref);
      ++use.rows;
    }
    if (spell.newSpell && use.name.empty()) use.name = spell.newSpell->Name;
    if (row.Stored()) use.holder = ref;
  }
}

size_t SpellCopyUses::Shared() const {
  return static_cast<size_t>(std::count_if(uses_.begin(), uses_.end(),
                                           [](const auto& use) { return use.second.rows > 1; }));
}

}  // namespace valdrith::report
