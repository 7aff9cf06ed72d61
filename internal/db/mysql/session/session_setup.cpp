// The set-up of every session of a run, and its look at the node it landed on.

#include "internal/db/mysql/session/session_setup.h"

#include <mysqld_error.h>

#include <optional>
#include <string>
#include <string_view>

#include "internal/db/mysql/statements/node_refusal.h"
#include "internal/db/mysql/statements/statements.h"

namespace valdrith::db::mysql {

namespace {

// A KILL QUERY that lands on a statement as it starts interrupts it before it ran.
constexpr int kMoreAttempts = 5;

// Runs one statement, again when it is interrupted; the first row of its result, if any.
platform::Result<std::optional<std::vector<std::optional<std::string>>>> Run(
    MYSQL* connection, std::string_view statement) {
  for (int attempt = 0;; ++attempt) {
    if (mysql_real_query(connection, statement.data(), statement.size()) == 0) break;
    if (mysql_errno(connection) != ER_QUERY_INTERRUPTED || attempt == kMoreAttempts) {
      return std::unexpected(ClientError(connection));
    }
  }
  std::optional<std::vector<std::optional<std::string>>> first;
  if (MYSQL_RES* result = mysql_store_result(connection)) {
    if (MYSQL_ROW row = mysql_fetch_row(result)) {
      first.emplace();
      for (unsigned int i = 0; i < mysql_num_fields(result); ++i) {
        first->push_back(row[i] == nullptr ? std::nullopt : std::optional<std::string>(row[i]));
      }
    }
    mysql_free_result(result);
  }
  return first;
}

}  // namespace

platform::Status SetUpSession(MYSQL* connection, bool writable) {
  static constexpr std::string_view kSetUp =
      "SET SESSION autocommit = 0, SESSION lock_wait_timeout = "
      "LEAST(@@SESSION.lock_wait_timeout, @@SESSION.innodb_lock_wait_timeout)";
  // A node outside the primary component answers a statement without tables, and one that
  // reads only the server's own status: this look does not prove that it takes the run's
  // statements, wsrep_ready does, on a server that is a cluster node (wsrep_on; a server that
  // is none says OFF to both, or has neither).
  static constexpr std::string_view kNode =
      "SELECT @@GLOBAL.read_only, (SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
      "WHERE VARIABLE_NAME = 'WSREP_READY'), (SELECT VARIABLE_VALUE FROM "
      "information_schema.GLOBAL_VARIABLES WHERE VARIABLE_NAME = 'WSREP_ON')";
  if (auto setUp = Run(connection, kSetUp); !setUp) return std::unexpected(setUp.error());
  auto node = Run(connection, kNode);
  if (!node) return std::unexpected(node.error());
  if (!*node || (*node)->size() != 3) return {};
  const auto& values = **node;
  if (values[2] == "ON" && values[1] != "ON") return std::unexpected(NotReadyError());
  if (writable && values[0] && *values[0] == "1") return std::unexpected(ReadOnlyError());
  return {};
}

}  // namespace valdrith::db::mysql
