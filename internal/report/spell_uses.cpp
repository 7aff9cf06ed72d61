// Which rows of a list point at which spell copies.

#include "internal/report/spell_uses.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace valdrith::report {

void SpellCopyUses::Add(const ReportRow& row, size_t number) {
  if (!row.staged) return;
  for (size_t at = 0; at < row.spells.size(); ++at) {
    const SpellChange& spell = row.spells[at];
    if (spell.newId == spell.oldId || spell.newId == 0) continue;
    // A copy that two slots of the row name counts once.
    const auto earlier = row.spells.begin() + static_cast<std::ptrdiff_t>(at);
    if (std::any_of(row.spells.begin(), earlier,
                    [&](const SpellChange& other) { return other.newId == spell.newId; })) {
      continue;
    }
    const bool lineFits = row.line > 0 && row.line <= std::numeric_limits<uint32_t>::max();
    Use use{spell.newId, row.entry, static_cast<uint32_t>(number),
            lineFits ? static_cast<uint32_t>(row.line) : 0, static_cast<uint32_t>(names_.size()),
            0, row.Stored()};
    int64_t& named = named_[static_cast<uint64_t>(spell.newId) % named_.size()];
    if (spell.newSpell && named != spell.newId) {
      named = spell.newId;
      const std::string& name = spell.newSpell->Name;
      use.nameSize = static_cast<uint16_t>(std::min<size_t>(name.size(), std::numeric_limits<uint16_t>::max()));
      names_.insert(names_.end(), name.begin(), name.begin() + use.nameSize);
    }
    uses_.push_back(use);
    gathered_ = false;
  }
}

SpellCopyUse SpellCopyUses::UseOf(std::deque<Use>::const_iterator first,
                                  std::deque<Use>::const_iterator last) const {
  SpellCopyUse gathered;
  std::unordered_set<int64_t> entries;
  for (auto use = first; use != last; ++use) {
    const RowRef ref{use->number, use->entry, static_cast<int64_t>(use->line)};
    if (entries.insert(use->entry).second) {
      if (gathered.named.size() < rowsNamed_) gathered.named.push_back(ref);
      ++gathered.rows;
    }
    if (gathered.name.empty()) {
      const auto name = names_.begin() + use->nameAt;
      gathered.name.assign(name, name + use->nameSize);
    }
    if (use->stored) gathered.holder = ref;
  }
  return gathered;
}

void SpellCopyUses::Gather() const {
  if (gathered_) return;
  std::sort(uses_.begin(), uses_.end(), [](const Use& a, const Use& b) {
    return a.id != b.id ? a.id < b.id : a.number < b.number;
  });
  shared_.clear();
  for (auto first = uses_.begin(); first != uses_.end();) {
    auto last = std::find_if(first, uses_.end(), [&](const Use& use) { return use.id != first->id; });
    // A copy of one entry's rows only is not shared.
    const bool oneEntry = std::all_of(first, last, [&](const Use& use) { return use.entry == first->entry; });
    if (!oneEntry) shared_.emplace(first->id, UseOf(first, last));
    first = last;
  }
  gathered_ = true;
}

SpellCopyUse SpellCopyUses::Of(int64_t id) const {
  Gather();
  const auto [first, last] = std::equal_range(
      uses_.begin(), uses_.end(), Use{id},
      [](const Use& a, const Use& b) { return a.id < b.id; });
  if (first == last) return {};
  return UseOf(first, last);
}

const std::map<int64_t, SpellCopyUse>& SpellCopyUses::ByCopy() const {
  Gather();
  return shared_;
}

}  // namespace valdrith::report
