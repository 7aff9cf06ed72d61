#pragma once

// DB_HOST's list of hosts, and the session of the first that answers.

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include <mysql.h>

#include "internal/db/mysql/session/settings.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// DB_HOST's hosts: one address, or several separated by commas ("node1:3306,node2:3306"),
// each in one of ParseHost's forms. Empty means 127.0.0.1.
platform::Result<std::vector<Address>> ParseHostList(std::string_view hosts);

// Opens a checked session on one host, or fails with why not.
using HostOpener = std::function<platform::Result<MYSQL*>(const Address&)>;

// The session of the first host, in the list's order from `first` on (coming round to those
// before it last), that `open` opens. When none does, the error of the only host, or, for
// several, each host's error after its address.
platform::Result<OpenedSession> OpenFirstHost(std::span<const Address> hosts,
                                              const HostOpener& open, size_t first = 0);

// Where OpenFirstHost starts for a session that replaces `lost`: after a refusal by its node
// (node_refusal.h), at the host after it, so that it comes last; otherwise at the first.
size_t FirstHostToTry(std::span<const Address> hosts, const LostSession& lost);

}  // namespace valdrith::db::mysql
