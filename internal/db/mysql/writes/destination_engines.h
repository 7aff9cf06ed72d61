#pragma once

// The destination tables whose engine cannot roll back a row's transaction.

#include <mysql.h>

#include <string>
#include <vector>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// The destination tables whose engine cannot roll back a transaction (MyISAM, say), each as
// "<table> is a <engine> table", in name order; none when both can (or do not exist).
platform::Result<std::vector<std::string>> NonTransactionalDestinations(MYSQL* connection);

// Writes a warning line when a destination table cannot roll back: a row that fails stays half
// written there, and a cluster does not replicate its rows. The run goes on.
void WarnOfNonTransactionalDestinations(MYSQL* connection);

}  // namespace valdrith::db::mysql
