#pragma once

#include <mysql.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/platform/error.h"

namespace valdrith::preview {

// The cells of one row of a result, NULL as none.
using SqlRow = std::vector<std::optional<std::string>>;

// Every row of a query's result, over the client's text protocol.
platform::Result<std::vector<SqlRow>> QueryRows(MYSQL* connection, const std::string& query);

// The first cell of every row of a query's result, NULL as "".
platform::Result<std::vector<std::string>> QueryColumn(MYSQL* connection, const std::string& query);

}  // namespace valdrith::preview
