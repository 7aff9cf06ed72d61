// The setup of a session that has just been opened.

#include "internal/db/mysql/session/session_setup.h"

#include <mysqld_error.h>

#include <string_view>

#include "internal/db/mysql/statements/statements.h"

namespace valdrith::db::mysql {

platform::Status SetUpSession(MYSQL* connection) {
  static constexpr std::string_view kSetUp =
      "SET SESSION autocommit = 0, SESSION lock_wait_timeout = "
      "LEAST(@@SESSION.lock_wait_timeout, @@SESSION.innodb_lock_wait_timeout)";
  static constexpr std::string_view kProbe = "SELECT 1";
  // A KILL QUERY that lands on a statement as it starts interrupts it before it ran.
  constexpr int kMoreAttempts = 5;
  for (const std::string_view statement : {kSetUp, kProbe}) {
    for (int attempt = 0;; ++attempt) {
      if (mysql_real_query(connection, statement.data(), statement.size()) == 0) break;
      if (mysql_errno(connection) != ER_QUERY_INTERRUPTED || attempt == kMoreAttempts) {
        return std::unexpected(ClientError(connection));
      }
    }
    if (MYSQL_RES* result = mysql_store_result(connection)) mysql_free_result(result);
  }
  return {};
}

}  // namespace valdrith::db::mysql
