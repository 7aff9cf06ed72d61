#include "internal/preview/sql_rows.h"

#include "internal/db/mysql/commands.h"

namespace valdrith::preview {

platform::Result<std::vector<SqlRow>> QueryRows(MYSQL* connection, const std::string& query) {
  if (mysql_query(connection, query.c_str()) != 0) {
    return std::unexpected(db::mysql::ClientError(connection));
  }
  MYSQL_RES* result = mysql_store_result(connection);
  // A statement that returns no result set also ends here, so only queries that yield rows belong
  // in `query`.
  if (result == nullptr) return std::unexpected(db::mysql::ClientError(connection));
  const unsigned int fields = mysql_num_fields(result);
  std::vector<SqlRow> rows;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    SqlRow cells;
    for (unsigned int field = 0; field < fields; ++field) {
      // The copy is needed because the cells belong to `result`, freed below; it ends at the first
      // zero byte.
      cells.push_back(row[field] == nullptr ? std::nullopt : std::optional<std::string>(row[field]));
    }
    rows.push_back(std::move(cells));
  }
  mysql_free_result(result);
  return rows;
}

platform::Result<std::vector<std::string>> QueryColumn(MYSQL* connection, const std::string& query) {
  auto rows = QueryRows(connection, query);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> values;
  for (const SqlRow& row : *rows) values.push_back(row.empty() ? "" : row[0].value_or(""));
  return values;
}

}  // namespace valdrith::preview
