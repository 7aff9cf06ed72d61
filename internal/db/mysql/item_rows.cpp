#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/item_columns.h"
#include "internal/db/mysql/item_constants.h"
#include "internal/db/mysql/read_retry.h"
#include "internal/db/mysql/read_statements.h"
#include "internal/db/mysql/record_fetch.h"
#include "internal/db/mysql/row_copy.h"
#include "internal/db/mysql/upsert.h"
#include "internal/platform/log.h"
#include "internal/platform/numbers.h"

namespace valdrith::db::mysql {

using platform::Fail;
using platform::Result;
using platform::Status;

namespace {

// The columns that an upsert onto an existing row changes.
constexpr std::array<std::string_view, 35> kItemUpdateColumns{
    "name",        "quality",     "ItemLevel",   "requiredLevel", "armor",       "dmg_min1",
    "dmg_max1",    "dmg_min2",    "dmg_max2",    "dmg_type1",     "dmg_type2",   "statsCount",
    "stat_type1",  "stat_value1", "stat_type2",  "stat_value2",   "stat_type3",  "stat_value3",
    "stat_type4",  "stat_value4", "stat_type5",  "stat_value5",   "stat_type6",  "stat_value6",
    "stat_type7",  "stat_value7", "stat_type8",  "stat_value8",   "stat_type9",  "stat_value9",
    "stat_type10", "stat_value10", "spellid_1",  "spellid_2",     "spellid_3",
};

// List fields that the merge never takes from the row; Name and StatsCount have rules of
// their own.
constexpr std::array<std::string_view, 7> kUnmergedListFields{
    "Entry", "Name", "DisplayId", "Class", "Subclass", "InventoryType", "StatsCount",
};

// The number of slots whose type is given by the row and above 0.
int64_t CountListedStats(const DbItemCsv& csv) {
  int64_t count = 0;
  for (const StatSlot<DbItemCsv>& slot : StatSlots<DbItemCsv>()) {
    const std::optional<int64_t>& type = csv.*slot.StatType;
    if (type && *type > 0) ++count;
  }
  return count;
}

bool IsUnmerged(std::string_view fieldName) {
  for (const std::string_view name : kUnmergedListFields) {
    if (name == fieldName) return true;
  }
  return false;
}

}  // namespace

std::span<const std::string_view> ItemUpsertColumns() { return kItemUpdateColumns; }

DbItem MergeListedRow(DbItem stored, const DbItemCsv& csv) {
  stored.Name = csv.Name;
  // Every other listed optional field replaces the stored one of the same name.
  for (const Field<DbItemCsv>& listed : DbItemCsvFields()) {
    if (IsUnmerged(listed.name)) continue;
    const auto& value = csv.*std::get<std::optional<int64_t> DbItemCsv::*>(listed.member);
    if (!value) continue;
    const Field<DbItem>* field = FindByName(DbItemFields(), listed.name);
    stored.*std::get<std::optional<int64_t> DbItem::*>(field->member) = value;
  }
  if (csv.StatsCount) {
    stored.StatsCount = csv.StatsCount;
  } else if (csv.StatType1) {
    stored.StatsCount = CountListedStats(csv);
  }
  return stored;
}

const std::string& GetItemStatement() {
  static const std::string text =
      fmt::format("SELECT {} FROM item_template WHERE entry = ?", GetItemFields(""));
  return text;
}

std::string GetItemsStatement(size_t keys) {
  const std::vector<std::string_view> marks(keys, "?");
  return fmt::format("SELECT {} FROM item_template WHERE entry IN ({})", GetItemFields(""),
                     fmt::join(marks, ", "));
}

namespace {

std::string WriteItemStatement(std::string_view table) {
  return UpsertStatement(table, GetItemFields(""), ItemColumnOrder().size(), kItemUpdateColumns);
}

// The item's fields in the item column order, mapped once.
const Result<std::vector<const Field<DbItem>*>>& FieldsInColumnOrder() {
  static const Result<std::vector<const Field<DbItem>*>> fields =
      []() -> Result<std::vector<const Field<DbItem>*>> {
    std::vector<const Field<DbItem>*> ordered;
    for (const std::string_view column : ItemColumnOrder()) {
      const Field<DbItem>* field = FindByColumn(DbItemFields(), column);
      if (field == nullptr) return Fail(fmt::format("item column {} has no field", column));
      ordered.push_back(field);
    }
    return ordered;
  }();
  return fields;
}

std::vector<Cell> ItemValues(const DbItem& item) {
  std::vector<Cell> values;
  values.reserve(FieldsInColumnOrder()->size());
  for (const Field<DbItem>* field : *FieldsInColumnOrder()) {
    values.push_back(std::visit([&](auto member) { return CellOf(item.*member); }, field->member));
  }
  return values;
}

}  // namespace

platform::Status CheckItemColumns() {
  if (!FieldsInColumnOrder()) return std::unexpected(FieldsInColumnOrder().error());
  return {};
}

namespace {

// Whether the merge may go on to its next lookup: the read found no row, or none it could use.
// A read that the server or the connection failed fails the merge.
bool FoundNothing(const platform::Error& error) { return error.Code() == 0; }

}  // namespace

Result<DbItem> MySqlDb::GetItem(int64_t entry) {
  if (entry == 0) return Fail("entry cannot be 0");
  if (const Result<DbItem>* readAhead = ItemReadAhead(entry)) return *readAhead;
  if (prefetchedItem_) {
    auto [prefetchedEntry, item] = std::move(*prefetchedItem_);
    prefetchedItem_.reset();
    // A read ahead that lost a lock is read again below.
    if (prefetchedEntry == entry && (item || !LostALock(item.error()))) return item;
  }
  const std::array<Param, 1> params{entry};
  auto item = ReadInsisting([&] {
    return FetchRecord<DbItem>(*statements_, GetItemStatement(), params, Reuse::kKeep,
                               DbItemFields());
  });
  lastItemRead_.reset();
  if (item) lastItemRead_.emplace(entry, *item);
  return item;
}

Result<DbItem> MySqlDb::ConvertCsvToDbItem(const DbItemCsv& csv) {
  const int64_t lookupEntry = platform::WrappingSub(csv.Entry, ItemEntryOffset);
  // Each failed lookup logs its line; one that the server or the connection failed then fails
  // the merge, with no further lookup and no fallback.
  Result<DbItem> found = GetItem(lookupEntry);
  if (!found) {
    VLOG("Error finding original item with entry {}: {}", lookupEntry, found.error().Message());
    if (!FoundNothing(found.error())) return found;
    found = GetItem(csv.Entry);
    if (!found) {
      VLOG("Error finding item with direct entry {}: {}", csv.Entry, found.error().Message());
      if (!FoundNothing(found.error())) return found;
      DbItem fallback;
      fallback.Entry = csv.Entry;
      fallback.Name = csv.Name;
      fallback.DisplayId = csv.DisplayId;
      found = std::move(fallback);
    }
  }
  return MergeListedRow(std::move(*found), csv);
}

std::unique_ptr<Operation> MySqlDb::CopyItemOperation(std::string_view sourceTable,
                                                      std::string_view destTable,
                                                      int64_t itemEntry, int64_t newEntry) {
  return RowCopy(kItemCopy, sourceTable, destTable, itemEntry, newEntry);
}

std::unique_ptr<Operation> MySqlDb::WriteItemOperation(std::string_view table,
                                                       const DbItem& item) {
  static StatementsByTable upserts;
  return UpsertOperation(upserts.Get(table, WriteItemStatement), ItemValues(item), "item", table);
}

Status MySqlDb::CopyItem(std::string_view sourceTable, std::string_view destTable,
                         int64_t itemEntry, int64_t newEntry) {
  return RunAlone(CopyItemOperation(sourceTable, destTable, itemEntry, newEntry));
}

Status MySqlDb::WriteItem(std::string_view table, const DbItem& item) {
  return RunAlone(WriteItemOperation(table, item));
}

}  // namespace valdrith::db::mysql
