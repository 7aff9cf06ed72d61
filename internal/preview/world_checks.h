#pragma once

#include <mysql.h>

#include <optional>
#include <string>

#include "internal/preview/findings.h"
#include "internal/db/mysql/connection.h"
#include "internal/platform/error.h"

namespace valdrith::preview {

// Whether a server error says the account lacks a privilege.
bool IsAccessDenied(unsigned int code);

// Why a preview cannot be made at all: a destination table whose engine cannot roll back, so
// that the preview's writes would stay. None when both roll back (or do not exist).
platform::Result<std::optional<std::string>> CheckRollBack(MYSQL* connection);

// Destination tables that are missing or hidden from the account, or whose columns differ from
// their source's in number or order (the copies take every column by position).
platform::Result<Findings> CheckDestinations(MYSQL* connection);

// The privileges a run needs that the account lacks, found by trying each one with a statement
// that needs that privilege alone and touches no row; before anything is staged.
Findings ProbePrivileges(db::mysql::MySqlDb& db);

}  // namespace valdrith::preview
