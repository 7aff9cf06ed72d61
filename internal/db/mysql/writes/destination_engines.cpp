// The engines of the destination tables, and the warning of those that cannot roll back.

#include "internal/db/mysql/writes/destination_engines.h"

#include <fmt/format.h>

#include "internal/db/mysql/records/item_constants.h"
#include "internal/db/mysql/statements/statements.h"
#include "internal/platform/log.h"

namespace valdrith::db::mysql {

// Gives one ready-made phrase for each destination table whose engine lacks transactions, in name
// order. A table that does not exist, or a view, which has no engine, yields no row, so an empty
// list does not prove that both tables are there.
platform::Result<std::vector<std::string>> NonTransactionalDestinations(MYSQL* connection) {
  const std::string query = fmt::format(
      "SELECT CONCAT(t.TABLE_NAME, ' is a ', t.ENGINE, ' table') FROM "
      "information_schema.TABLES t JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
      "WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME IN ('{}', '{}') AND "
      "e.TRANSACTIONS <> 'YES' ORDER BY t.TABLE_NAME",
      kDestItemTable, kDestSpellTable);
  if (mysql_real_query(connection, query.data(), query.size()) != 0) {
    return std::unexpected(ClientError(connection));
  }
  MYSQL_RES* result = mysql_store_result(connection);
  // A SELECT always has a result set, even one without rows, so null here means that reading it
  // failed.
  if (result == nullptr) return std::unexpected(ClientError(connection));
  std::vector<std::string> tables;
  while (MYSQL_ROW row = mysql_fetch_row(result)) tables.emplace_back(row[0] ? row[0] : "");
  mysql_free_result(result);
  return tables;
}

// A failed lookup is only logged, so the caller is not told of it.
void WarnOfNonTransactionalDestinations(MYSQL* connection) {
  const auto tables = NonTransactionalDestinations(connection);
  if (!tables) {
    VLOG("Warning: could not read the engines of the destination tables: {}",
         tables.error().Message());
    return;
  }
  if (tables->empty()) return;
  // Two phrases are joined into one sentence, as in "a is a MyISAM table and b is a MyISAM table,
  // which cannot roll back".
  VLOG("Warning: {}, which cannot roll back: a row that fails stays half written there, and a "
       "cluster does not replicate its rows to the other nodes",
       fmt::join(*tables, " and "));
}

}  // namespace valdrith::db::mysql
