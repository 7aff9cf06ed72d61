// Which rows of a list point at which spell copies.

#include "internal/report/spell_uses.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace valdrith::report {

// Collects, row by row, which staged items point at which spell copies, and answers by copy which
// rows do and which entries share it. Add only appends small records to uses_ and name bytes to
// names_; nothing is sorted until Of or ByCopy calls Gather, which finds the new names, sorts the
// uses in place and rebuilds the shared copies. Adding and asking may alternate, because sorted_
// and namesRead_ mark how far the last gathering came.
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
    // A line past 31 bits is kept as 0, "not known", since the bit field would otherwise cut it to
    // a wrong number.
    const bool lineFits = row.line > 0 && row.line < (int64_t{1} << 31);
    const bool stored = row.Stored();
    Use use{spell.newId, row.entry, static_cast<uint32_t>(number), stored,
            lineFits ? static_cast<uint32_t>(row.line) : 0u, false};
    // IDs 4096 apart, such as 3005001 and 3009097, meet in one slot and push each other out. That
    // costs only a second stored name, which Gather drops again.
    int64_t& named = named_[static_cast<uint64_t>(spell.newId) % named_.size()];
    // The first name that a copy shows is kept; a copy without a name may get one later.
    if (spell.newSpell && !spell.newSpell->Name.empty() && named != spell.newId) {
      named = spell.newId;
      use.named = true;
      const std::string& name = spell.newSpell->Name;
      // The length goes ahead of the name in two bytes, low byte first, hence the cap at 65535. A
      // name of 300 bytes gets 0x2C, 0x01; Gather must read them in that order.
      const size_t size = std::min<size_t>(name.size(), std::numeric_limits<uint16_t>::max());
      names_.push_back(static_cast<char>(size & 0xff));
      names_.push_back(static_cast<char>(size >> 8));
      names_.insert(names_.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(size));
    }
    uses_.push_back(use);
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
    // Overwritten by each stored row, also by a repeat of an entry already counted, so that the
    // last stored one in the range stays.
    if (use->stored) gathered.holder = ref;
  }
  const auto name = std::lower_bound(nameOf_.begin(), nameOf_.end(), first->id,
                                     [](const NameOf& of, int64_t id) { return of.id < id; });
  if (name != nameOf_.end() && name->id == first->id) {
    const auto at = names_.begin() + name->at;
    gathered.name.assign(at, at + name->size);
  }
  return gathered;
}

void SpellCopyUses::Gather() const {
  if (sorted_ == uses_.size()) return;
  // Has to run before the sort below: names_ holds no IDs, and only the order in which the uses
  // were added ties a name to its copy.
  for (size_t at = sorted_; at < uses_.size(); ++at) {
    if (!uses_[at].named) continue;
    const auto size = static_cast<uint16_t>(static_cast<unsigned char>(names_[namesRead_]) |
                                            static_cast<unsigned char>(names_[namesRead_ + 1]) << 8);
    nameOf_.push_back({uses_[at].id, static_cast<uint32_t>(namesRead_ + 2), size});
    namesRead_ += 2 + size;
  }
  // One name per copy: they are the same copy's.
  std::sort(nameOf_.begin(), nameOf_.end(), [](const NameOf& a, const NameOf& b) { return a.id < b.id; });
  nameOf_.erase(std::unique(nameOf_.begin(), nameOf_.end(),
                            [](const NameOf& a, const NameOf& b) { return a.id == b.id; }),
                nameOf_.end());
  std::sort(uses_.begin(), uses_.end(), [](const Use& a, const Use& b) {
    return a.id != b.id ? a.id < b.id : a.number < b.number;
  });
  // Built anew, as a later row can make a copy shared or change its holder. A reference to one of
  // its elements does not outlast the next Add and query.
  shared_.clear();
  for (auto first = uses_.begin(); first != uses_.end();) {
    auto last = std::find_if(first, uses_.end(), [&](const Use& use) { return use.id != first->id; });
    // A copy of one entry's rows only is not shared.
    const bool oneEntry = std::all_of(first, last, [&](const Use& use) { return use.entry == first->entry; });
    if (!oneEntry) shared_.emplace(first->id, UseOf(first, last));
    first = last;
  }
  sorted_ = uses_.size();
}

SpellCopyUse SpellCopyUses::Of(int64_t id) const {
  Gather();
  // The probe carries only the ID, which is all the comparison looks at; Gather has put the uses
  // of one copy side by side.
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
