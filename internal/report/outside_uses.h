#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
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

// A spell copy that the rows of a pass wrote: the last of them stored holds its scaling.
struct WrittenCopy {
  std::string name;  // as the copy now stands
  std::array<int64_t, 3> sourcePoints{};  // the source spell's base points
  std::array<int64_t, 3> copyPoints{};    // the copy's, as the last stored row wrote them
  RowRef holder;
};

// The copies written by the stored rows of a list, gathered as the rows are read.
class WrittenCopies {
 public:
  // The list's `number`th row (from 1): a stored row's copies.
  void Add(const ReportRow& row, size_t number);
  // A copy that no longer holds what the pass wrote: it is not this pass's any more.
  void Drop(int64_t id) { copies_.erase(id); }
  const std::map<int64_t, WrittenCopy>& ById() const { return copies_; }

 private:
  std::map<int64_t, WrittenCopy> copies_;
};

// A stored item outside the list that carries one of the copies.
struct OutsideUse {
  int64_t entry = 0;
  std::string name;
  int64_t copyId = 0;
};

// The stored items of the destination item table outside `list` whose spell slots name one of
// `copies`, by entry; read in chunks of IDs, one statement each. An item that carries two of
// them counts once for each.
platform::Result<std::vector<OutsideUse>> FindOutsideUses(db::mysql::MySqlDb& db,
                                                          const WrittenCopies& copies,
                                                          const pass::ItemList& list);

// "item 2005001 "Old Blade" (not in the list) carries spell copy 3000123 "Insight", which this
// pass rewrites: base points 24 → 31 (the source spell's → the scaling of row 3, 2001003)".
std::string DescribeOutsideUse(const OutsideUse& use, const WrittenCopies& copies,
                               std::string_view rewrites);

}  // namespace valdrith::report
