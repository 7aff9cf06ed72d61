// Which rows point at which spell copies: each row once, the last stored holding the copy.

#include "internal/report/spell_uses.h"

#include <gtest/gtest.h>

namespace valdrith::report {
namespace {

// A staged row whose slots point at the spell copies `newIds`.
ReportRow RowWithCopies(int64_t entry, std::initializer_list<int64_t> newIds, bool stored) {
  ReportRow row;
  row.entry = entry;
  row.staged = db::mysql::DbItem{};
  row.stagedRead = true;
  if (!stored) row.outcome = pass::RowRecord{pass::RowState::kFailed, {"Rolled back"}};
  int slot = 0;
  for (const int64_t newId : newIds) {
    SpellChange spell;
    spell.slot = ++slot;
    spell.oldId = newId - 3000000;
    spell.newId = newId;
    row.spells.push_back(spell);
  }
  return row;
}

TEST(SpellCopyUses, CountsEachRowOnceAndHoldsTheLastStored) {
  SpellCopyUses uses(2);
  uses.Add(RowWithCopies(2000001, {3005001, 3005001}, true), 1);  // two slots, one row
  uses.Add(RowWithCopies(2000002, {3005002}, true), 2);
  uses.Add(RowWithCopies(2000003, {3005001}, true), 3);
  uses.Add(RowWithCopies(2000004, {3005001}, false), 4);  // not stored: holds nothing
  // Slots that point at no copy: none, or the source spell the row kept.
  ReportRow uncopied = RowWithCopies(2000005, {0, 3005003}, true);
  uncopied.spells[1].newId = uncopied.spells[1].oldId;
  uses.Add(uncopied, 5);
  EXPECT_EQ(uses.Shared(), 1u);
  const SpellCopyUse& shared = uses.ByCopy().at(3005001);
  EXPECT_EQ(shared.rows, 3u);
  ASSERT_EQ(shared.named.size(), 2u);
  EXPECT_EQ(shared.named[0].entry, 2000001);
  EXPECT_EQ(shared.named[1].entry, 2000003);
  ASSERT_TRUE(shared.holder.has_value());
  EXPECT_EQ(shared.holder->number, 3u);
  EXPECT_EQ(uses.Of(3005002).rows, 1u);
  EXPECT_EQ(uses.Of(3005003).rows, 0u) << "a kept source spell is no copy";
  EXPECT_EQ(uses.ByCopy().size(), 1u) << "only the shared copy";
}

// One entry listed several times shares its copy with no other item: its later rows replace
// its own values. The last of its rows stored holds the copy's scaling.
TEST(SpellCopyUses, ARepeatedEntryIsNoSharing) {
  SpellCopyUses uses(10);
  uses.Add(RowWithCopies(2000001, {3005001}, true), 1);
  uses.Add(RowWithCopies(2000001, {3005001}, true), 2);
  uses.Add(RowWithCopies(2000001, {3005001}, false), 3);
  EXPECT_EQ(uses.Shared(), 0u);
  const SpellCopyUse use = uses.Of(3005001);
  EXPECT_EQ(use.rows, 1u);
  ASSERT_TRUE(use.holder.has_value());
  EXPECT_EQ(use.holder->number, 2u);
  uses.Add(RowWithCopies(2000002, {3005001}, true), 4);
  EXPECT_EQ(uses.Shared(), 1u);
  EXPECT_EQ(uses.ByCopy().at(3005001).rows, 2u);
}

// Each copy keeps the name it is stored under, also where copies meet in the slot that keeps
// one name per copy (IDs 4096 apart) and where rows come after the uses were gathered.
TEST(SpellCopyUses, EachCopyKeepsItsName) {
  constexpr int64_t kA = 3005001, kB = kA + 4096, kC = 3005002;
  const auto named = [](int64_t entry, std::initializer_list<std::pair<int64_t, std::string>> copies) {
    ReportRow row = RowWithCopies(entry, {}, true);
    int slot = 0;
    for (const auto& [id, name] : copies) {
      SpellChange spell{++slot, id - 3000000, id, db::mysql::DbSpell{}, db::mysql::DbSpell{}};
      spell.newSpell->Name = name;
      row.spells.push_back(spell);
    }
    return row;
  };
  SpellCopyUses uses(3);
  uses.Add(named(2000001, {{kA, "Insight"}, {kC, ""}}), 1);
  uses.Add(named(2000002, {{kB, "Grace of the long name"}}), 2);
  uses.Add(named(2000003, {{kA, "Insight"}, {kB, "Grace of the long name"}}), 3);
  EXPECT_EQ(uses.ByCopy().at(kA).name, "Insight");
  EXPECT_EQ(uses.ByCopy().at(kB).name, "Grace of the long name");
  EXPECT_EQ(uses.Of(kC).name, "");
  uses.Add(named(2000004, {{kC, "Ward"}}), 4);
  uses.Add(named(2000005, {{kC, "Ward"}, {kA, "Insight"}}), 5);
  EXPECT_EQ(uses.ByCopy().at(kC).name, "Ward");
  EXPECT_EQ(uses.ByCopy().at(kA).name, "Insight");
  EXPECT_EQ(uses.ByCopy().at(kA).rows, 3u);
  EXPECT_EQ(uses.ByCopy().at(kB).name, "Grace of the long name");
}

}  // namespace
}  // namespace valdrith::report
