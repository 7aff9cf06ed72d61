#include "internal/report/report_rows.h"

#include <fmt/format.h>

#include <array>
#include <map>
#include <utility>

#include "internal/db/mysql/item_constants.h"
#include "internal/platform/numbers.h"

namespace valdrith::report {

namespace {

using db::mysql::DbItem;
using db::mysql::DbSpell;

// The three spell slots of an item; an absent slot holds no spell.
std::array<int64_t, 3> SpellSlots(const std::optional<DbItem>& item) {
  if (!item) return {0, 0, 0};
  return {item->SpellId1.value_or(0), item->SpellId2.value_or(0), item->SpellId3.value_or(0)};
}

// The spells kept after their read: enough for the items of a list that share spells to read
// each once, few enough to keep the memory flat however long the list.
constexpr size_t kSpellsKept = 20'000;

bool Failed(const std::string& what, const platform::Error& error, ReportRow& row) {
  row.readError = fmt::format("reading {}: {}", what, error.Message());
  return false;
}

}  // namespace

ReportRow ReportRowReader::Read(const db::mysql::DbItemCsv& listed) {
  ReportRow row;
  row.entry = listed.Entry;
  row.listedName = listed.Name;
  row.listed = listed;
  row.sourceEntry = platform::WrappingSub(listed.Entry, db::mysql::ItemEntryOffset);
  if (!Item(db::mysql::kDestItemTable, row.entry, row.staged, row)) return row;
  row.stagedRead = true;
  if (!Item(db::mysql::kSourceItemTable, row.sourceEntry, row.source, row)) return row;
  const auto oldIds = SpellSlots(row.source);
  const auto newIds = SpellSlots(row.staged);
  for (size_t slot = 0; slot < oldIds.size(); ++slot) {
    if (oldIds[slot] == 0 && newIds[slot] == 0) continue;
    SpellChange change{static_cast<int>(slot + 1), oldIds[slot], newIds[slot], {}, {}};
    if (!Spell(db::mysql::kSourceSpellTable, change.oldId, change.oldSpell, row) ||
        !Spell(db::mysql::kDestSpellTable, change.newId, change.newSpell, row)) {
      return row;
    }
    row.spells.push_back(std::move(change));
  }
  return row;
}

bool ReportRowReader::Item(std::string_view table, int64_t entry, std::optional<DbItem>& into,
                           ReportRow& row) {
  auto found = db_.FindItem(table, entry);
  if (!found) return Failed(fmt::format("{} entry {}", table, entry), found.error(), row);
  into = std::move(*found);
  return true;
}

bool ReportRowReader::Spell(std::string_view table, int64_t id, std::optional<DbSpell>& into,
                            ReportRow& row) {
  if (id == 0) return true;
  const auto key = std::make_pair(std::string_view(table), id);
  auto cached = spells_.find(key);
  if (cached == spells_.end()) {
    auto found = db_.FindSpell(table, id);
    if (!found) return Failed(fmt::format("{} ID {}", table, id), found.error(), row);
    if (spells_.size() >= kSpellsKept) spells_.clear();
    cached = spells_.emplace(key, std::move(*found)).first;
  }
  into = cached->second;
  return true;
}

std::vector<ReportRow> ReadReportRows(db::mysql::MySqlDb& db, const pass::ItemList& list,
                                      const std::function<void()>& rowRead) {
  ReportRowReader reader(db);
  std::vector<ReportRow> rows;
  rows.reserve(list.size());
  for (const db::mysql::DbItemCsv& listed : list) {
    rows.push_back(reader.Read(listed));
    rowRead();
  }
  return rows;
}

}  // namespace valdrith::report
