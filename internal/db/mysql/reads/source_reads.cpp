// The reads ahead of the rows: the stored items that their merges look up, then the spells
// that the merged items name, each set in one prepared statement so that FLOAT values come
// exact.

#include "internal/db/mysql/reads/source_reads.h"

#include <array>
#include <set>
#include <string>
#include <vector>

#include "internal/db/mysql/reads/keyed_reads.h"
#include "internal/db/mysql/reads/read_retry.h"
#include "internal/db/mysql/reads/read_statements.h"
#include "internal/db/mysql/reads/row_reads.h"
#include "internal/db/mysql/records/item_constants.h"
#include "internal/db/mysql/records/merged_row.h"
#include "internal/db/mysql/statements/record_fetch.h"
#include "internal/db/mysql/statements/statements.h"
#include "internal/platform/numbers.h"

namespace valdrith::db::mysql {

using platform::Result;
using platform::Status;

namespace {

// The rows under every key, `perRead` keys to a statement, each statement sent again after a
// lost lock. Every key read without a row gets the "no rows" answer of a read alone.
template <class Record>
Status ReadByKeys(Statements& statements, const std::string& text, size_t perRead,
                  const std::set<int64_t>& keys, int64_t Record::*key,
                  std::span<const Field<Record>> fields,
                  std::map<int64_t, Result<Record>>& found) {
  const std::vector<int64_t> all(keys.begin(), keys.end());
  const Status read = FetchByKeys<Record>(
      statements, text, perRead, all, fields, [](auto fetch) { return ReadInsisting(fetch); },
      [&found, key](Record record) {
        const int64_t at = record.*key;
        found.insert_or_assign(at, std::move(record));
        return Status{};
      });
  if (!read) return read;
  for (const int64_t wanted : keys) {
    found.try_emplace(wanted, platform::Fail(std::string(kNoRows)));
  }
  return {};
}

// The entries that the merge of a list row looks up: the original item's, then its own.
std::array<int64_t, 2> LookedUpEntries(const DbItemCsv& csv) {
  return {platform::WrappingSub(csv.Entry, ItemEntryOffset), csv.Entry};
}

// The stored item that the merge of a list row starts from, among what was read, for knowing
// which spells to read with it (a spell missed here is read by its row alone); a row with
// neither entry stored starts from nothing.
DbItem MergedFrom(const SourceReads& reads, const DbItemCsv& csv) {
  for (const int64_t entry : LookedUpEntries(csv)) {
    const auto found = reads.items.find(entry);
    if (found != reads.items.end() && found->second) return *found->second;
  }
  return DbItem{};
}

}  // namespace

Result<std::shared_ptr<const SourceReads>> RowReads::ReadSourcesAhead(
    std::span<const DbItemCsv> rows) {
  auto reads = std::make_shared<SourceReads>();
  std::set<int64_t> entries;
  for (const DbItemCsv& csv : rows) {
    for (const int64_t entry : LookedUpEntries(csv)) {
      if (entry != 0) entries.insert(entry);
    }
  }
  static const std::string itemsText = GetItemsStatement(kItemKeysPerRead);
  const Status items = ReadByKeys<DbItem>(statements_, itemsText, kItemKeysPerRead, entries,
                                          &DbItem::Entry, DbItemFields(), reads->items);
  if (!items) return std::unexpected(items.error());
  // Every slot of the merged item that holds a value: reading one that names no spell costs
  // nothing but its key.
  std::set<int64_t> ids;
  for (const DbItemCsv& csv : rows) {
    const DbItem merged = MergeListedRow(MergedFrom(*reads, csv), csv);
    for (const auto& slot : {merged.SpellId1, merged.SpellId2, merged.SpellId3}) {
      if (slot && *slot != 0) ids.insert(*slot);
    }
  }
  static const std::string spellsText = GetSpellsStatement(kSpellKeysPerRead);
  if (ids.empty()) return reads;
  const Status spells = ReadByKeys<DbSpell>(statements_, spellsText, kSpellKeysPerRead, ids,
                                            &DbSpell::ID, DbSpellFields(), reads->spells);
  if (!spells) return std::unexpected(spells.error());
  return reads;
}

const Result<DbItem>* RowReads::ItemReadAhead(int64_t entry) const {
  if (!sourceReads_) return nullptr;
  const auto found = sourceReads_->items.find(entry);
  return found == sourceReads_->items.end() ? nullptr : &found->second;
}

const Result<DbSpell>* RowReads::SpellReadAhead(int64_t id) const {
  if (!sourceReads_) return nullptr;
  const auto found = sourceReads_->spells.find(id);
  return found == sourceReads_->spells.end() ? nullptr : &found->second;
}

}  // namespace valdrith::db::mysql
