#pragma once

// The item columns of the item statements, in their order, and the texts built from them.

#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/mysql/records/db_item.h"
#include "internal/db/mysql/records/field_table.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// The item column list of the item statements: 26 lines, the first a single tab, each other a
// tab and a group of columns. A non-empty prefix qualifies entry, name and displayid.
std::string GetItemFields(std::string_view prefix);

// The 64 item columns in the order of the item column list.
const std::vector<std::string_view>& ItemColumnOrder();

// Whether every item column has its field; checked once, at start-up.
platform::Status CheckItemColumns();

// The item's fields in the item column order, mapped once; fails when a column has no field.
const platform::Result<std::vector<const Field<DbItem>*>>& ItemFieldsInColumnOrder();

// Statement texts by table, each built once and kept for the rest of the run; the rows of
// several connections ask for them at once. A text stays where it is once built.
class StatementsByTable {
 public:
  template <class Build>
  const std::string& Get(std::string_view table, Build build) {
    const std::lock_guard lock(mutex_);
    auto found = texts_.find(table);
    if (found == texts_.end()) found = texts_.emplace(std::string(table), build(table)).first;
    return found->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> texts_;
};

// The columns that an item upsert changes on an existing row: what a run writes of an item
// beyond the first copy of its stored row.
std::span<const std::string_view> ItemUpsertColumns();

// Splits a column list ("a, b,\n\tc") into its column names.
std::vector<std::string_view> SplitColumnList(std::string_view list);

}  // namespace valdrith::db::mysql
