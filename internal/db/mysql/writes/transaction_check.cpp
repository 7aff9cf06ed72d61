// The check, before a row's commit, that the server still holds the row's transaction open.

#include <string>
#include <string_view>

#include "internal/db/mysql/writes/row_operations.h"

namespace valdrith::db::mysql {

namespace {

constexpr std::string_view kNoTransaction = "the server says that no transaction is open";

}  // namespace

std::unique_ptr<Operation> TransactionOpenCheck(std::function<bool()> inTransaction) {
  // Read from the server's answer to the last write, once every write has its answer: the
  // commit then goes in a round trip of its own. Sent with the writes, a commit could no longer
  // be told from the writes when a batch stalls where no second connection can see it, and
  // giving up such a connection is safe only while its commit has not been sent.
  return CheckAfterEarlierResults([inTransaction = std::move(inTransaction)]() -> platform::Status {
    if (inTransaction()) return {};
    return platform::Fail(std::string(kNoTransaction));
  });
}

}  // namespace valdrith::db::mysql
