// The check, before a row's commit, that the server still holds the row's transaction open.

#include <mysql.h>

#include <string>
#include <string_view>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/write_script.h"

namespace valdrith::db::mysql {

namespace {

constexpr std::string_view kNoTransaction = "the server says that no transaction is open";

// A MariaDB server says it itself, in the round trip of the writes before it: the statement
// fails when the session holds no transaction, and the batch stops there.
std::string GuardStatement() {
  return "BEGIN NOT ATOMIC IF @@in_transaction = 0 THEN SIGNAL SQLSTATE '45000' SET "
         "MESSAGE_TEXT = '" + std::string(kNoTransaction) + "'; END IF; END";
}

}  // namespace

bool MySqlDb::InTransaction() const {
  return (connection_->server_status & SERVER_STATUS_IN_TRANS) != 0;
}

std::unique_ptr<Operation> MySqlDb::TransactionOpenCheck() {
  const bool mariaDb =
      std::string_view(mysql_get_server_info(connection_)).find("MariaDB") != std::string_view::npos;
  if (mariaDb && batching_ == Batching::kManyPerRoundTrip) {
    return SingleStatement(Step{GuardStatement(), {}});
  }
  // Elsewhere the client reads it from the server's answer to the last write, which costs the
  // commit a round trip of its own.
  return CheckAfterEarlierResults([this]() -> platform::Status {
    if (InTransaction()) return {};
    return platform::Fail(std::string(kNoTransaction));
  });
}

}  // namespace valdrith::db::mysql
