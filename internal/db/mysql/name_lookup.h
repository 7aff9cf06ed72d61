#pragma once

#include <chrono>
#include <string>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// Waits at most `limit` for the system's resolver to answer for `host`, whatever the answer:
// the client library's own lookup retries with growing pauses and knows no deadline. Fails
// with "lookup <host>: no answer within <n> s" when the resolver stays silent. An IP address
// needs no lookup.
platform::Status AwaitNameLookup(const std::string& host, std::chrono::seconds limit);

}  // namespace valdrith::db::mysql
