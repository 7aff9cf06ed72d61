#pragma once

// How many connections a run opens (DB_CONNECTIONS).

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// The most connections a run opens.
inline constexpr int kMostConnections = 64;

// DB_CONNECTIONS: how many connections a run spreads its rows over, 1 when unset or empty.
platform::Result<int> ConnectionsWanted();

}  // namespace valdrith::db::mysql
