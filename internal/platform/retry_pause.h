#pragma once

// The pause before an attempt is made again after it met another session (a deadlock, a lock
// wait): drawn anew every time, so that two runs that collided do not collide again.

namespace valdrith::platform {

// How often an attempt that met another session is made again.
inline constexpr int kMoreAttempts = 3;

// Sleeps for 10 to 100 ms, drawn from a generator of the calling thread's own.
void PauseBeforeAnotherAttempt();

}  // namespace valdrith::platform
