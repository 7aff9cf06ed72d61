// Servers that take logins but not the run's writes.

#include "internal/db/mysql/statements/node_refusal.h"

#include <mysqld_error.h>

#include <string_view>

namespace valdrith::db::mysql {

namespace {

// The server words 1290 as "… is running with the --read-only option so it cannot execute
// this statement" (or --super-read-only), with the option's name as it is in every language.
constexpr std::string_view kReadOnlyOption = "read-only option";

}  // namespace

platform::Error AsNodeRefusal(platform::Error error) {
  if (error.Code() != ER_OPTION_PREVENTS_STATEMENT ||
      error.Message().find(kReadOnlyOption) == std::string::npos) {
    return error;
  }
  return platform::Error(error.Message(), kReadOnlyRefusal);
}

bool RefusedByNode(const platform::Error& loss) {
  return loss.Code() == ER_UNKNOWN_COM_ERROR || loss.Code() == kReadOnlyRefusal;
}

platform::Error NotReadyError() {
  return platform::Error("the node is not ready for statements (wsrep_ready is OFF)",
                         ER_UNKNOWN_COM_ERROR);
}

platform::Error ReadOnlyError() {
  return platform::Error("the server is in read-only mode (@@read_only is ON)", kReadOnlyRefusal);
}

bool NeedsWritable(const platform::Error& loss) { return loss.Code() == kReadOnlyRefusal; }

}  // namespace valdrith::db::mysql
