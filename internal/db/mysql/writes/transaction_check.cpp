// The check, before a row's commit, that the server still holds the row's transaction open.

#include <mysql.h>
#include <mysqld_error.h>

#include <cstring>
#include <string>
#include <string_view>

#include "internal/db/mysql/writes/row_operations.h"

namespace valdrith::db::mysql {

namespace {

constexpr std::string_view kNoTransaction = "the server says that no transaction is open";

// The same check made by the server itself, as a statement of the batch: it fails when the
// session holds no transaction, and the server then runs nothing after it, the commit
// included. MariaDB runs such a compound statement outside a stored program from 10.3 on,
// which also gives @@in_transaction.
constexpr std::string_view kServerSideCheck =
    "IF @@in_transaction = 0 THEN SIGNAL SQLSTATE '25000' SET MESSAGE_TEXT = "
    "'the server says that no transaction is open'; END IF";
constexpr unsigned long kFirstServerWithTheCheck = 100300;

}  // namespace

bool ChecksTransactionInTheBatch(MYSQL* connection) {
  const char* info = mysql_get_server_info(connection);
  return info != nullptr && std::strstr(info, "MariaDB") != nullptr &&
         mysql_get_server_version(connection) >= kFirstServerWithTheCheck;
}

std::unique_ptr<Operation> TransactionOpenCheck(std::function<bool()> inTransaction,
                                                bool inTheBatch) {
  // In the batch, the commit travels with the writes: a batch that stalls or loses its
  // connection after the commit went out is settled (commit_settling.h).
  if (inTheBatch) {
    return SingleStatement(Step{std::string(kServerSideCheck), {}},
                           [](platform::Status checked) -> platform::Status {
                             if (checked || checked.error().Code() != ER_SIGNAL_EXCEPTION) {
                               return checked;
                             }
                             return platform::Fail(std::string(kNoTransaction));
                           });
  }
  // Otherwise it is read from the server's answer to the last write, once every write has its
  // answer, and the commit goes in a round trip of its own.
  return CheckAfterEarlierResults([inTransaction = std::move(inTransaction)]() -> platform::Status {
    if (inTransaction()) return {};
    return platform::Fail(std::string(kNoTransaction));
  });
}

}  // namespace valdrith::db::mysql
