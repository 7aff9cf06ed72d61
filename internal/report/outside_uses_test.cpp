// The copies that a list's stored rows wrote: the last stored row of each holds it, also where
// copies share a slot of the table that keeps their last word, and a dropped copy is none.

#include "internal/report/outside_uses.h"

#include <gtest/gtest.h>

namespace valdrith::report {
namespace {

// A stored row (or a failed one) whose slots point at the copies `newIds`.
ReportRow RowWithCopies(int64_t entry, std::initializer_list<int64_t> newIds, bool stored) {
  ReportRow row;
  row.entry = entry;
  row.line = entry - 1999990;
  row.staged = db::mysql::DbItem{};
  row.stagedRead = true;
  if (!stored) row.outcome = pass::RowRecord{pass::RowState::kFailed, {"Rolled back"}};
  int slot = 0;
  for (const int64_t newId : newIds) {
    SpellChange spell{++slot, newId - 3000000, newId, db::mysql::DbSpell{}, db::mysql::DbSpell{}};
    row.spells.push_back(spell);
  }
  return row;
}

TEST(WrittenCopies, TheLastStoredRowHoldsEachCopy) {
  // 3005001 and 3009097 are 4096 apart: they meet in the same slot of the last words.
  constexpr int64_t kA = 3005001, kB = kA + 4096, kC = 3005002;
  WrittenCopies copies;
  copies.Add(RowWithCopies(2000001, {kA, kC}, true), 1);
  copies.Add(RowWithCopies(2000002, {kB}, true), 2);
  copies.Add(RowWithCopies(2000003, {kA}, true), 3);
  copies.Add(RowWithCopies(2000004, {kB}, false), 4);  // not stored: writes nothing
  copies.Add(RowWithCopies(2000005, {kB}, true), 5);
  copies.Add(RowWithCopies(2000006, {kC}, true), 6);
  copies.Add(RowWithCopies(2000007, {kC}, true), 7);
  EXPECT_EQ(copies.Ids(), (std::vector<int64_t>{kA, kC, kB}));
  const struct {
    int64_t id;
    size_t number;
  } holders[] = {{kA, 3}, {kB, 5}, {kC, 7}};
  for (const auto& holder : holders) {
    const std::optional<RowRef> found = copies.HolderOf(holder.id);
    ASSERT_TRUE(found) << holder.id;
    EXPECT_EQ(found->number, holder.number) << holder.id;
    EXPECT_EQ(found->entry, static_cast<int64_t>(2000000 + holder.number)) << holder.id;
    EXPECT_EQ(found->line, static_cast<int64_t>(10 + holder.number)) << holder.id;
  }
  EXPECT_FALSE(copies.HolderOf(3005003));
  copies.Drop(kB);
  EXPECT_EQ(copies.Ids(), (std::vector<int64_t>{kA, kC}));
  EXPECT_FALSE(copies.HolderOf(kB));
  // Rows after the copies were gathered still count.
  copies.Add(RowWithCopies(2000008, {kA}, true), 8);
  EXPECT_EQ(copies.HolderOf(kA)->number, 8u);
  EXPECT_EQ(copies.Ids(), (std::vector<int64_t>{kA, kC}));
}

}  // namespace
}  // namespace valdrith::report
