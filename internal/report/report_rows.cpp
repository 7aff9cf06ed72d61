#include "internal/report/report_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <utility>

#include "internal/db/mysql/row_records.h"
#include "internal/platform/numbers.h"

namespace valdrith::report {

namespace {

using db::mysql::DbItem;
using db::mysql::DbSpell;
using db::mysql::MySqlDb;

// The three spell slots of an item; an absent slot holds no spell.
std::array<int64_t, 3> SpellSlots(const std::optional<DbItem>& item) {
  if (!item) return {0, 0, 0};
  return {item->SpellId1.value_or(0), item->SpellId2.value_or(0), item->SpellId3.value_or(0)};
}

// What one table holds under each key read: its row, no row, or why it could not be read.
template <class Record>
using Found = std::map<int64_t, platform::Result<std::optional<Record>>>;

// The rows of a table under `keys`: read together, or, when that fails, each key alone (its
// failure then belongs to the rows of that key only). Of several rows under one key, the first.
template <class Record, class ReadAll, class ReadOne>
Found<Record> ReadKeys(std::vector<int64_t> keys, int64_t Record::*key, ReadAll readAll,
                       ReadOne readOne) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  Found<Record> found;
  if (keys.empty()) return found;
  if (auto records = readAll(std::span<const int64_t>(keys))) {
    for (const int64_t each : keys) found.emplace(each, std::optional<Record>());
    for (Record& record : *records) {
      auto slot = found.find(record.*key);
      if (slot != found.end() && !*slot->second) slot->second = std::move(record);
    }
    return found;
  }
  for (const int64_t each : keys) found.emplace(each, readOne(each));
  return found;
}

Found<DbItem> ReadItems(MySqlDb& db, std::string_view table, std::vector<int64_t> entries) {
  return ReadKeys<DbItem>(
      std::move(entries), &DbItem::Entry,
      [&](std::span<const int64_t> keys) { return db.FindItems(table, keys); },
      [&](int64_t entry) { return db.FindItem(table, entry); });
}

Found<DbSpell> ReadSpells(MySqlDb& db, std::string_view table, std::vector<int64_t> ids) {
  std::erase(ids, 0);  // no spell
  return ReadKeys<DbSpell>(
      std::move(ids), &DbSpell::ID,
      [&](std::span<const int64_t> keys) { return db.FindSpells(table, keys); },
      [&](int64_t id) { return db.FindSpell(table, id); });
}

// Puts what `found` holds under `key` into `into`; a failed read ends the row's reading, with
// its reason in the row.
template <class Record>
bool Take(const Found<Record>& found, std::string_view table, std::string_view key, int64_t id,
          std::optional<Record>& into, ReportRow& row) {
  const auto& read = found.at(id);
  if (!read) {
    row.readError = fmt::format("reading {} {} {}: {}", table, key, id, read.error().Message());
    return false;
  }
  into = *read;
  return true;
}

// The tables' rows for one list row, taken in the order that a row is read in: the staged item,
// the source item, then slot by slot the source spell and the staged one; the first failure
// ends it.
struct ChunkReads {
  Found<DbItem> staged, source;
  Found<DbSpell> oldSpells, newSpells;

  void Fill(ReportRow& row) const {
    using namespace db::mysql;
    if (!Take(staged, kDestItemTable, "entry", row.entry, row.staged, row)) return;
    row.stagedRead = true;
    if (!Take(source, kSourceItemTable, "entry", row.sourceEntry, row.source, row)) return;
    const auto oldIds = SpellSlots(row.source);
    const auto newIds = SpellSlots(row.staged);
    for (size_t slot = 0; slot < oldIds.size(); ++slot) {
      if (oldIds[slot] == 0 && newIds[slot] == 0) continue;
      SpellChange change{static_cast<int>(slot + 1), oldIds[slot], newIds[slot], {}, {}};
      if ((change.oldId != 0 &&
           !Take(oldSpells, kSourceSpellTable, "ID", change.oldId, change.oldSpell, row)) ||
          (change.newId != 0 &&
           !Take(newSpells, kDestSpellTable, "ID", change.newId, change.newSpell, row))) {
        return;
      }
      row.spells.push_back(std::move(change));
    }
  }
};

// Adds the spells of the item that `found` holds under `key`, if it holds one, to `ids`.
void AddSpellIds(const Found<DbItem>& found, int64_t key, std::vector<int64_t>& ids) {
  const auto read = found.find(key);
  if (read == found.end() || !read->second) return;
  for (const int64_t id : SpellSlots(*read->second)) ids.push_back(id);
}

}  // namespace

void ReportRowReader::ReadChunk() {
  using namespace db::mysql;
  chunk_.clear();
  nextInChunk_ = 0;
  const size_t end = std::min(list_.size(), nextListed_ + kRowsPerRead);
  std::vector<int64_t> entries, sourceEntries, oldIds, newIds;
  for (; nextListed_ < end; ++nextListed_) {
    const DbItemCsv listed = list_[nextListed_];
    ReportRow& row = chunk_.emplace_back();
    row.entry = listed.Entry;
    row.listedName = listed.Name;
    row.listed = listed;
    row.sourceEntry = platform::WrappingSub(listed.Entry, ItemEntryOffset);
    entries.push_back(row.entry);
    sourceEntries.push_back(row.sourceEntry);
  }
  ChunkReads reads;
  reads.staged = ReadItems(db_, kDestItemTable, entries);
  reads.source = ReadItems(db_, kSourceItemTable, sourceEntries);
  for (const ReportRow& row : chunk_) {
    AddSpellIds(reads.source, row.sourceEntry, oldIds);
    AddSpellIds(reads.staged, row.entry, newIds);
  }
  reads.oldSpells = ReadSpells(db_, kSourceSpellTable, std::move(oldIds));
  reads.newSpells = ReadSpells(db_, kDestSpellTable, std::move(newIds));
  for (ReportRow& row : chunk_) reads.Fill(row);
}

std::optional<ReportRow> ReportRowReader::Next() {
  if (nextInChunk_ == chunk_.size()) {
    if (nextListed_ == list_.size()) return std::nullopt;
    ReadChunk();
  }
  return std::move(chunk_[nextInChunk_++]);
}

std::vector<ReportRow> ReadReportRows(db::mysql::MySqlDb& db, const pass::ItemList& list,
                                      const std::function<void()>& rowRead) {
  ReportRowReader reader(db, list);
  std::vector<ReportRow> rows;
  rows.reserve(list.size());
  while (std::optional<ReportRow> row = reader.Next()) {
    rows.push_back(std::move(*row));
    rowRead();
  }
  return rows;
}

}  // namespace valdrith::report
