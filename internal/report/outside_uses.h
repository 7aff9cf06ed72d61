#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list.h"
#include "internal/platform/error.h"
#include "internal/report/report_rows.h"
#include "internal/report/spell_uses.h"

// One spell copy (the source spell's ID + 3,000,000) serves every item that carries the source
// spell, whatever the tier and whatever the list. A run that rewrites a copy so rescales the
// spell of items that earlier runs stored from other lists: these are found here, set-wise.

namespace valdrith::report {

// The copies written by the stored rows of a list, gathered as the rows are read: the last row
// stored with each holds its scaling. A long list has as many copies as rows, or more: each
// row's word is kept in a few bytes, and the words are gathered by copy once asked for.
class WrittenCopies {
 public:
  // The list's `number`th row (from 1): a stored row's copies.
  void Add(const ReportRow& row, size_t number);
  // A copy that no longer holds what the pass wrote: it is not this pass's any more.
  void Drop(int64_t id);
  // The copies, in order of ID.
  std::vector<int64_t> Ids() const;
  // How many copies there are, and at most `most` of their IDs from the `first`th on, in order
  // of ID: a long list's copies read a piece at a time.
  size_t Count() const;
  std::vector<int64_t> IdsFrom(size_t first, size_t most) const;
  // The row whose scaling the copy `id` holds; nullopt for a copy that no row wrote.
  std::optional<RowRef> HolderOf(int64_t id) const;

 private:
  struct Written {
    int64_t id = 0;
    int64_t entry = 0;
    uint32_t number = 0;
    uint32_t line = 0;  // 0 where the list's line is past what 32 bits hold, or not known
  };
  // Sorts the words by copy (in place), the last of each copy kept, the dropped copies left out.
  void Gather() const;

  mutable std::deque<Written> written_;  // grows by blocks: no copy of the whole, no slack
  // Where written_ holds the last word on a copy, by the low bits of its ID: a copy that many
  // rows share has its word replaced, not another one added (kNone: not known).
  static constexpr uint32_t kNone = UINT32_MAX;
  mutable std::array<uint32_t, 4096> lastWord_ = Unknown();
  static std::array<uint32_t, 4096> Unknown() {
    std::array<uint32_t, 4096> none;
    none.fill(kNone);
    return none;
  }
  mutable bool gathered_ = true;
  std::vector<int64_t> dropped_;
};

// A stored item outside the list that carries one of the copies, with the copy's base points
// and its source spell's, as the tables (or a preview's staged rows) hold them.
struct OutsideUse {
  int64_t entry = 0;
  std::string name;
  int64_t copyId = 0;
  std::string copyName = {};
  std::array<int64_t, 3> sourcePoints{};
  std::array<int64_t, 3> copyPoints{};
};

// The stored items of the destination item table outside `list` whose spell slots name one of
// `copies`, by entry; read in chunks of IDs, one statement each, then the copies they carry and
// those copies' source spells. An item that carries two of them counts once for each.
platform::Result<std::vector<OutsideUse>> FindOutsideUses(db::mysql::MySqlDb& db,
                                                          const WrittenCopies& copies,
                                                          const pass::ItemList& list);

// "item 2005001 "Old Blade" (not in the list) carries spell copy 3000123 "Insight", which this
// pass rewrites: base points 24 → 31 (the source spell's → the scaling of row 3, 2001003)".
std::string DescribeOutsideUse(const OutsideUse& use, const WrittenCopies& copies,
                               std::string_view rewrites);

}  // namespace valdrith::report
