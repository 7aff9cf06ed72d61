// The merge of a list row onto the stored item: which fields it replaces, and the stat count.

#include "internal/db/mysql/records/merged_row.h"

#include <array>
#include <string_view>

#include "internal/db/mysql/records/item_constants.h"

namespace valdrith::db::mysql {

namespace {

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

}  // namespace valdrith::db::mysql
