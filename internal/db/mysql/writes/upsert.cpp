// The upsert statement and its operation.

#include "internal/db/mysql/writes/upsert.h"

#include <fmt/format.h>

#include "internal/platform/log.h"

namespace valdrith::db::mysql {

std::string UpsertStatement(std::string_view table, std::string_view columnList,
                            size_t columnCount, std::span<const std::string_view> updateColumns) {
  // A columnCount of 3 gives "?, ?, ?"; it must match the names in columnList.
  std::vector<std::string_view> markers(columnCount, "?");
  std::vector<std::string> updates;
  updates.reserve(updateColumns.size());
  for (const std::string_view column : updateColumns) {
    // VALUES(column) is the value the insert would have stored, so the update needs no second set
    // of bound values.
    updates.push_back(fmt::format("{0} = VALUES({0})", column));
  }
  // At least one update column is needed, or the text would end after UPDATE and be invalid SQL.
  return fmt::format("INSERT INTO {} ({}) VALUES ({}) ON DUPLICATE KEY UPDATE {}", table,
                     columnList, fmt::join(markers, ", "), fmt::join(updates, ", "));
}

std::unique_ptr<Operation> UpsertOperation(const std::string& statement, std::vector<Cell> values,
                                           std::string_view noun, std::string_view table) {
  std::string failure = fmt::format("failed to insert {} into {}", noun, table);
  // The step gets its own copy of the text, but the log line reads this view, so the statement
  // must outlive the operation.
  const std::string_view logged = statement;
  return SingleStatement(
      Step{statement, std::move(values)},
      [failure = std::move(failure), logged](
          platform::Status result) -> platform::Status {
        if (result) return result;
        VLOG("Failed to run sql query: {}", logged);
        return platform::Wrapped(failure, result.error());
      });
}

}  // namespace valdrith::db::mysql
