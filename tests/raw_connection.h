#pragma once

// Statements on a connection as the client library runs them, beneath the tool's own layer:
// plain text, prepared with bound values, and results read in the binary protocol.

#include <mysql.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/db/mysql/records/cells.h"
#include "tests/test_world.h"

namespace valdrith::testing {

// The server's error number of a plain statement (or several) on the connection, 0 on success;
// any result is read and dropped.
unsigned int Send(MYSQL* connection, const std::string& text);

// The rows of a query, each value as text or nullopt for NULL.
std::vector<Row> Rows(MYSQL* connection, const std::string& query);

// Runs `text` as a prepared statement with integers, reals and texts bound as 64-bit integers,
// doubles and strings (monostate as NULL); the server's error number, 0 on success.
unsigned int ExecuteBound(MYSQL* connection, const std::string& text,
                          const std::vector<db::mysql::Cell>& values);

// The rows of `table` under `id`, by their column `way`: the bits of the double or the integer
// in their column v, nullopt for NULL. Read in the binary protocol, so nothing is rounded for
// display.
std::map<int64_t, std::optional<uint64_t>> StoredBits(MYSQL* connection, const std::string& table,
                                                     int64_t id, bool integer);

}  // namespace valdrith::testing
