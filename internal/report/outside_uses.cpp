// The stored items outside the list that carry a spell copy of the list's rows.

#include "internal/report/outside_uses.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <span>

#include "internal/db/mysql/row_records.h"
#include "internal/platform/quote.h"

namespace valdrith::report {

namespace {

// IDs per statement: a statement of a few tens of kilobytes, well within any packet limit.
constexpr size_t kIdsPerRead = 1'000;

std::array<int64_t, 3> BasePoints(const db::mysql::DbSpell& spell) {
  return {spell.EffectBasePoints1, spell.EffectBasePoints2, spell.EffectBasePoints3};
}

// A null field, or text that does not start with a number, gives 0, since from_chars leaves the
// value alone when it fails. WrittenCopies::Add takes no copy with ID 0, so a slot read as 0
// matches none.
int64_t Integer(const std::optional<std::string_view>& text) {
  int64_t value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

// The items whose slots name one of `ids`: entry, name and the three slots.
std::string ReadStatement(std::span<const int64_t> ids) {
  // One list of IDs, such as 3000123,3000124, serves all three IN clauses. `ids` must not be
  // empty, as MySQL rejects IN (); the loop in FindOutsideUses ends before an empty chunk.
  const std::string in = fmt::format("{}", fmt::join(ids, ","));
  return fmt::format(
      "SELECT entry, name, spellid_1, spellid_2, spellid_3 FROM {} WHERE spellid_1 IN ({}) OR "
      "spellid_2 IN ({}) OR spellid_3 IN ({}) ORDER BY entry",
      db::mysql::kDestItemTable, in, in, in);
}

// The copies that the uses name, and their source spells, read set-wise into the uses: as the
// tables hold them, or as a preview staged them in its own session.
platform::Status ReadCopiesOfUses(db::mysql::MySqlDb& db, std::vector<OutsideUse>& uses) {
  std::vector<int64_t> copyIds, sourceIds;
  for (const OutsideUse& use : uses) {
    copyIds.push_back(use.copyId);
    sourceIds.push_back(use.copyId - db::mysql::SpellIdOffset);
  }
  std::map<int64_t, db::mysql::DbSpell> copies, sources;
  for (const auto& [table, ids, into] :
       {std::tuple(db::mysql::kDestSpellTable, &copyIds, &copies),
        std::tuple(db::mysql::kSourceSpellTable, &sourceIds, &sources)}) {
    // Two items can carry the same copy, so its ID can stand here twice. std::unique drops equal
    // neighbours, hence the sort first.
    std::sort(ids->begin(), ids->end());
    ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
    if (ids->empty()) continue;
    auto read = db.FindSpells(table, *ids);
    if (!read) return std::unexpected(read.error());
    for (db::mysql::DbSpell& spell : *read) into->emplace(spell.ID, std::move(spell));
  }
  for (OutsideUse& use : uses) {
    // A copy or source spell that the tables did not return leaves the use as it was: an empty
    // name and base points of 0.
    if (const auto copy = copies.find(use.copyId); copy != copies.end()) {
      use.copyName = copy->second.Name;
      use.copyPoints = BasePoints(copy->second);
    }
    const auto source = sources.find(use.copyId - db::mysql::SpellIdOffset);
    if (source != sources.end()) use.sourcePoints = BasePoints(source->second);
  }
  return {};
}

}  // namespace

// Takes the copies of a row that is staged, stored and not contradicted. Rows must come in rising
// `number`, since a later word on a copy replaces the earlier one without comparing them.
void WrittenCopies::Add(const ReportRow& row, size_t number) {
  if (!row.staged || !row.Stored() || row.contradiction) return;
  for (const SpellChange& spell : row.spells) {
    if (spell.newId == spell.oldId || spell.newId == 0 || !spell.newSpell) continue;
    const bool lineFits = row.line > 0 && row.line <= std::numeric_limits<uint32_t>::max();
    const Written word{spell.newId, row.entry, static_cast<uint32_t>(number),
                       lineFits ? static_cast<uint32_t>(row.line) : 0};
    // The slot is the ID modulo 4096, so 3005001 and 3009097 both land in slot 2633. On such a
    // clash the new word is appended and takes the slot over; an older word on the same copy can
    // then remain until Gather drops it.
    uint32_t& last = lastWord_[static_cast<uint64_t>(spell.newId) % lastWord_.size()];
    if (last != kNone && written_[last].id == spell.newId) {
      written_[last] = word;  // rows come in the list's order: this one wrote later
      continue;
    }
    last = static_cast<uint32_t>(written_.size());
    written_.push_back(word);
    // Replacing a word in place needs no such reset: Gather clears lastWord_, so a slot points at
    // a word appended since then, and that append has already cleared the flag.
    gathered_ = false;
  }
}

// dropped_ is never emptied, so the copy stays out even when a later row is added with it.
void WrittenCopies::Drop(int64_t id) {
  dropped_.push_back(id);
  gathered_ = false;
}

void WrittenCopies::Gather() const {
  if (gathered_) return;
  // By copy, then by row number, which puts the row that wrote a copy last at the end of its
  // group.
  std::sort(written_.begin(), written_.end(), [](const Written& a, const Written& b) {
    return a.id != b.id ? a.id < b.id : a.number < b.number;
  });
  std::vector<int64_t> dropped = dropped_;
  std::sort(dropped.begin(), dropped.end());
  size_t kept = 0;
  // Compacts in place: `kept` never passes `at`, so no unread word is overwritten. Copy 3005001
  // from rows 1 and 3, followed by 3005002 from row 7, leaves the words of rows 3 and 7.
  for (size_t at = 0; at < written_.size(); ++at) {
    const bool last = at + 1 == written_.size() || written_[at + 1].id != written_[at].id;
    if (!last || std::binary_search(dropped.begin(), dropped.end(), written_[at].id)) continue;
    written_[kept++] = written_[at];
  }
  written_.resize(kept);
  lastWord_ = Unknown();  // the words moved
  gathered_ = true;
}

std::vector<int64_t> WrittenCopies::Ids() const { return IdsFrom(0, Count()); }

size_t WrittenCopies::Count() const {
  Gather();
  return written_.size();
}

// The IDs ascend without duplicates, which the binary search in FindOutsideUses needs. A `first`
// at or past the end gives an empty vector.
std::vector<int64_t> WrittenCopies::IdsFrom(size_t first, size_t most) const {
  Gather();
  std::vector<int64_t> ids;
  for (size_t at = first; at < written_.size() && ids.size() < most; ++at) ids.push_back(written_[at].id);
  return ids;
}

std::optional<RowRef> WrittenCopies::HolderOf(int64_t id) const {
  Gather();
  const auto found = std::lower_bound(written_.begin(), written_.end(), id,
                                      [](const Written& copy, int64_t key) { return copy.id < key; });
  if (found == written_.end() || found->id != id) return std::nullopt;
  return RowRef{found->number, found->entry, static_cast<int64_t>(found->line)};
}

platform::Result<std::vector<OutsideUse>> FindOutsideUses(db::mysql::MySqlDb& db,
                                                          const WrittenCopies& copies,
                                                          const pass::ItemList& list) {
  std::vector<int64_t> listed;
  listed.reserve(list.size());
  for (const db::mysql::DbItemCsv& row : list) listed.push_back(row.Entry);
  std::sort(listed.begin(), listed.end());

  std::vector<OutsideUse> uses;
  // With 2,500 copies this runs three statements, for 1,000, 1,000 and 500 IDs. Entries ascend
  // within one statement and start over with the next; an item whose copies fall into two chunks
  // is met in both.
  for (size_t at = 0; at < copies.Count(); at += kIdsPerRead) {
    const std::vector<int64_t> ids = copies.IdsFrom(at, kIdsPerRead);
    const std::span<const int64_t> chunk(ids);
    const auto row = [&](std::span<const std::optional<std::string_view>> fields) {
      const int64_t entry = Integer(fields[0]);
      if (std::binary_search(listed.begin(), listed.end(), entry)) return;
      std::set<int64_t> named;  // a copy in two slots counts once
      for (size_t slot = 2; slot < 5; ++slot) {
        const int64_t id = Integer(fields[slot]);
        // One matching slot is enough for the statement to return the item, so the other slots can
        // hold unrelated IDs and are checked here against this chunk.
        if (std::binary_search(chunk.begin(), chunk.end(), id) && named.insert(id).second) {
          uses.push_back({entry, std::string(fields[1].value_or("")), id});
        }
      }
    };
    if (auto read = db.ReadRows(ReadStatement(chunk), row); !read) {
      return std::unexpected(read.error());
    }
  }
  if (auto read = ReadCopiesOfUses(db, uses); !read) return std::unexpected(read.error());
  return uses;
}

std::string DescribeOutsideUse(const OutsideUse& use, const WrittenCopies& copies,
                               std::string_view rewrites) {
  const std::optional<RowRef> holder = copies.HolderOf(use.copyId);
  if (!holder) return "";
  std::vector<std::string> points;
  for (size_t effect = 0; effect < use.sourcePoints.size(); ++effect) {
    // An effect is left out when both sides are 0; a source of 0 against a copy of 7 still shows
    // as 0 → 7.
    if (use.sourcePoints[effect] == 0 && use.copyPoints[effect] == 0) continue;
    points.push_back(fmt::format("{} → {}", use.sourcePoints[effect], use.copyPoints[effect]));
  }
  const std::string values =
      points.empty() ? std::string("no base points")
                     : fmt::format("base points {}", fmt::join(points, " · "));
  return fmt::format(
      "item {} {} (not in the list) carries spell copy {} {}, which {}: {} (the source spell's → "
      "the scaling of row {}, {})",
      use.entry, platform::Quote(use.name), use.copyId, platform::Quote(use.copyName), rewrites,
      values, holder->number, holder->entry);
}

}  // namespace valdrith::report
