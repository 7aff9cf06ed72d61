#pragma once

// A read that lost a deadlock or a lock wait, sent again.

#include "internal/platform/error.h"
#include "internal/platform/retry_pause.h"

// A read that lost a deadlock or a lock wait is sent again, as a row's writes are: after a pause
// of 10 to 100 ms, drawn anew each time, at most three times more. Reads log nothing themselves,
// so only the answer that counts reaches the caller's line.

namespace valdrith::db::mysql {

// Whether the server failed the read for a deadlock (1213) or a lock wait timeout (1205).
bool LostALock(const platform::Error& error);

template <class Read>
auto ReadInsisting(Read read) -> decltype(read()) {
  auto answer = read();
  for (int attempt = 0; attempt < platform::kMoreAttempts && !answer && LostALock(answer.error());
       ++attempt) {
    platform::PauseBeforeAnotherAttempt();
    answer = read();
  }
  return answer;
}

}  // namespace valdrith::db::mysql
