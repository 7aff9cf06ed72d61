#pragma once

// Values written into a statement's text by the client library's escaping.

#include <mysql.h>

#include <span>
#include <string>
#include <string_view>

#include "internal/db/mysql/statements/statements.h"

namespace valdrith::db::mysql {

// A value as SQL text that the server reads back as exactly that value: integers in decimal,
// reals as the shortest scientific text that parses to the same double (so a FLOAT column
// rounds it as it would round the bound double), texts quoted by the client library's own
// escaping for the connection's character set and the server's NO_BACKSLASH_ESCAPES mode, NULL as NULL.
std::string SqlLiteral(MYSQL* connection, const Cell& value);

// `text` with each "?" replaced by the literal of the next value. The statement texts of this
// tool hold "?" only as parameter markers.
std::string WithValuesWritten(MYSQL* connection, std::string_view text,
                              std::span<const Cell> values);

}  // namespace valdrith::db::mysql
