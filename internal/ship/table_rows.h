#pragma once

// Whole rows of a table, every column, as literals of the shipped file, read by their keys.

#include <mysql.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "internal/platform/error.h"
#include "internal/ship/file_literals.h"

namespace valdrith::ship {

// A table's columns in their order, with how each value is written, and where its key stands.
struct TableColumns {
  std::string table;
  std::string key;  // the key column, by which the rows are read and shipped
  std::vector<std::string> names;
  std::vector<ValueKind> kinds;
  size_t keyIndex = 0;
};

// The columns of `table` as the server describes them; an error when it lacks `key`.
platform::Result<TableColumns> ReadTableColumns(MYSQL* connection, const std::string& table,
                                                const std::string& key);

// One row: each column's literal, and its key.
struct RowLiterals {
  int64_t key = 0;
  std::vector<std::string> values;
};

// The rows under `keys` (a key that the table lacks gives no row), every column exactly as
// stored: FLOAT and DOUBLE columns are read as doubles, which hold either exactly, and written
// with every digit that the double needs. `row` is called for each row as it comes.
platform::Status ReadRowsByKey(MYSQL* connection, const TableColumns& columns,
                               std::span<const int64_t> keys,
                               const std::function<void(RowLiterals)>& row);

}  // namespace valdrith::ship
