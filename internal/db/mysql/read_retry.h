#pragma once

#include "internal/platform/error.h"

// A read that lost a deadlock or a lock wait is sent again, as a row's writes are: after a pause
// of 10 to 100 ms, drawn anew each time, at most three times more. Reads log nothing themselves,
// so only the answer that counts reaches the caller's line.

namespace valdrith::db::mysql {

inline constexpr int kMoreReadAttempts = 3;

// Whether the server failed the read for a deadlock (1213) or a lock wait timeout (1205).
bool LostALock(const platform::Error& error);

// Sleeps for 10 to 100 ms.
void PauseBeforeAnotherRead();

template <class Read>
auto ReadInsisting(Read read) -> decltype(read()) {
  auto answer = read();
  for (int attempt = 0; attempt < kMoreReadAttempts && !answer && LostALock(answer.error());
       ++attempt) {
    PauseBeforeAnotherRead();
    answer = read();
  }
  return answer;
}

}  // namespace valdrith::db::mysql
