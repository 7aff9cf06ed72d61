// The check, before a row's commit, that the server still holds the row's transaction open.

#include <mysql.h>

#include <string>
#include <string_view>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/write_script.h"

namespace valdrith::db::mysql {

namespace {

constexpr std::string_view kNoTransaction = "the server says that no transaction is open";

}  // namespace

bool MySqlDb::InTransaction() const {
  return (connection_->server_status & SERVER_STATUS_IN_TRANS) != 0;
}

std::unique_ptr<Operation> MySqlDb::TransactionOpenCheck() {
  // Read from the server's answer to the last write, once every write has its answer: the
  // commit then goes in a round trip of its own. Sent with the writes, a commit could no longer
  // be told from the writes when a batch stalls where no second connection can see it, and
  // giving up such a connection is safe only while its commit has not been sent.
  return CheckAfterEarlierResults([this]() -> platform::Status {
    if (InTransaction()) return {};
    return platform::Fail(std::string(kNoTransaction));
  });
}

}  // namespace valdrith::db::mysql
