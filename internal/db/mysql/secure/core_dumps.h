#pragma once

// Keeps the process's memory, secrets and all, out of core dumps.

namespace valdrith::db::mysql {

// No core file, and no core handed to a handler program either (the process is made
// non-dumpable, except in a build with a leak checker, which needs to trace itself). Idempotent.
void TurnOffCoreDumps();

}  // namespace valdrith::db::mysql
