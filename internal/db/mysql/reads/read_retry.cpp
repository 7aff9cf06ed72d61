// Which read errors are sent again, and the retry loop.

#include "internal/db/mysql/reads/read_retry.h"

#include <mysqld_error.h>

namespace valdrith::db::mysql {

bool LostALock(const platform::Error& error) {
  return error.Code() == ER_LOCK_DEADLOCK || error.Code() == ER_LOCK_WAIT_TIMEOUT;
}

}  // namespace valdrith::db::mysql
