#pragma once

// The addresses of a host name, looked up within a deadline.

#include <chrono>
#include <string>
#include <vector>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// The addresses of `host` (numeric text, in the system resolver's order), waiting at most
// `limit` for the resolver: the client library's own lookup retries with growing pauses and
// knows no deadline, so the client is given an address found here and looks up nothing. Fails
// with "lookup <host>: no answer within <n> s" when the resolver stays silent, and with
// "lookup <host>: <reason>" when it answers that there is no such host. An IP address is its
// own answer.
platform::Result<std::vector<std::string>> LookUpAddresses(const std::string& host,
                                                           std::chrono::seconds limit);

}  // namespace valdrith::db::mysql
