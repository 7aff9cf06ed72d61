// The reads of a cluster's node made to wait for what the cluster committed.

#include "internal/db/mysql/session/cluster_reads.h"

#include <mysqld_error.h>

#include <cstring>
#include <string_view>

#include "internal/db/mysql/statements/statements.h"

namespace valdrith::db::mysql {

namespace {

// Whether the server replicates this session's writes to a cluster.
platform::Result<bool> ReplicationOn(MYSQL* connection) {
  constexpr std::string_view query = "SELECT @@wsrep_on";
  if (mysql_real_query(connection, query.data(), query.size()) != 0) {
    if (mysql_errno(connection) == ER_UNKNOWN_SYSTEM_VARIABLE) return false;
    return std::unexpected(ClientError(connection));
  }
  MYSQL_RES* result = mysql_store_result(connection);
  if (result == nullptr) return std::unexpected(ClientError(connection));
  const MYSQL_ROW row = mysql_fetch_row(result);
  const bool on = row != nullptr && row[0] != nullptr && std::strcmp(row[0], "1") == 0;
  mysql_free_result(result);
  return on;
}

}  // namespace

platform::Status ReadWhatTheClusterCommitted(MYSQL* connection) {
  const auto on = ReplicationOn(connection);
  if (!on) return std::unexpected(on.error());
  if (!*on) return {};
  // 1: reads (SELECT, SHOW, and the start of a transaction) wait for the node to catch up.
  constexpr std::string_view set = "SET SESSION wsrep_sync_wait = 1";
  if (mysql_real_query(connection, set.data(), set.size()) != 0) {
    return std::unexpected(ClientError(connection));
  }
  return {};
}

}  // namespace valdrith::db::mysql
