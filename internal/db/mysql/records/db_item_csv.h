#pragma once

// The list row record, one data row of the item list file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "internal/db/mysql/records/field_table.h"

namespace valdrith::db::mysql {

// One data row of the item list file. An optional field is present exactly when the list's
// header row has its column.
struct DbItemCsv {
  int64_t Entry = 0;
  std::string Name;
  int64_t DisplayId = 0;
  std::optional<int64_t> Quality;
  std::optional<int64_t> ItemLevel;
  std::optional<int64_t> Class;
  std::optional<int64_t> Subclass;
  std::optional<int64_t> InventoryType;
  std::optional<int64_t> RequiredLevel;
  std::optional<int64_t> StatsCount;
  std::optional<int64_t> StatType1;
  std::optional<int64_t> StatValue1;
  std::optional<int64_t> StatType2;
  std::optional<int64_t> StatValue2;
  std::optional<int64_t> StatType3;
  std::optional<int64_t> StatValue3;
  std::optional<int64_t> StatType4;
  std::optional<int64_t> StatValue4;
  std::optional<int64_t> StatType5;
  std::optional<int64_t> StatValue5;
  std::optional<int64_t> StatType6;
  std::optional<int64_t> StatValue6;
  std::optional<int64_t> StatType7;
  std::optional<int64_t> StatValue7;
  std::optional<int64_t> StatType8;
  std::optional<int64_t> StatValue8;
  std::optional<int64_t> StatType9;
  std::optional<int64_t> StatValue9;
  std::optional<int64_t> StatType10;
  std::optional<int64_t> StatValue10;

  bool operator==(const DbItemCsv&) const = default;
};

// The 30 fields of DbItemCsv in field order, each with its list column header.
std::span<const Field<DbItemCsv>> DbItemCsvFields();

}  // namespace valdrith::db::mysql
