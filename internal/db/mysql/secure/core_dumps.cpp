// Core dumps off.

#include "internal/db/mysql/secure/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace valdrith::db::mysql {

void TurnOffCoreDumps() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  // A core_pattern that pipes to a handler ignores RLIMIT_CORE; a non-dumpable process gives
  // it nothing. The leak checker of a sanitizer build stops the process's threads by tracing
  // them, which a non-dumpable process does not allow.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace valdrith::db::mysql
