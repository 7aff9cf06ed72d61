#pragma once

// The upsert of a row's new values onto the row that its copy made.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/mysql/writes/write_script.h"

namespace valdrith::db::mysql {

// "INSERT INTO <table> (<column list>) VALUES (?, ?, …) ON DUPLICATE KEY UPDATE
// <column> = VALUES(<column>), …", one marker per column and one update per update column.
std::string UpsertStatement(std::string_view table, std::string_view columnList,
                            size_t columnCount, std::span<const std::string_view> updateColumns);

// The upsert as an operation. When it fails it logs "Failed to run sql query: <statement>"
// and fails with "failed to insert <noun> into <table>: <cause>". The statement is one that
// lives for the rest of the run (each table's text is built once).
std::unique_ptr<Operation> UpsertOperation(const std::string& statement, std::vector<Cell> values,
                                           std::string_view noun, std::string_view table);

}  // namespace valdrith::db::mysql
