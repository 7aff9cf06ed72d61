/*
 * Runs test statements straight through the MySQL client library, either as plain text or as
 * prepared statements. The two functions that execute statements hand the server's error number
 * back to the caller, so a test can expect a refusal, while the two that read rows record a test
 * failure and return an empty container. The connection stays the caller's; results and statement
 * handles are released here before each return.
 */
#include "tests/raw_connection.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <variant>

namespace valdrith::testing {

using db::mysql::Cell;

unsigned int Send(MYSQL* connection, const std::string& text) {
  if (mysql_real_query(connection, text.data(), text.size()) != 0) return mysql_errno(connection);
  // Every result has to be taken off the connection before it accepts another command.
  // mysql_next_result gives 0 while more results follow, -1 at the end and a positive number when
  // a later statement fails, so the error number read after the loop covers that statement too.
  do {
    if (MYSQL_RES* result = mysql_store_result(connection)) mysql_free_result(result);
  } while (mysql_next_result(connection) == 0);
  return mysql_errno(connection);
}

std::vector<Row> Rows(MYSQL* connection, const std::string& query) {
  std::vector<Row> rows;
  if (mysql_real_query(connection, query.data(), query.size()) != 0) {
    ADD_FAILURE() << mysql_error(connection) << "\n" << query;
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(connection);
  // A statement that yields no result set, such as an UPDATE, ends here with no rows.
  if (result == nullptr) return rows;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    Row values;
    for (unsigned int i = 0; i < mysql_num_fields(result); ++i) {
      // The explicit length keeps zero bytes inside a value, and an empty text stays distinct from
      // NULL.
      values.push_back(row[i] == nullptr ? std::nullopt
                                         : std::optional<std::string>(std::in_place, row[i], lengths[i]));
    }
    rows.push_back(std::move(values));
  }
  mysql_free_result(result);
  return rows;
}

unsigned int ExecuteBound(MYSQL* connection, const std::string& text,
                          const std::vector<Cell>& values) {
  MYSQL_STMT* statement = mysql_stmt_init(connection);
  // The binds point into these vectors, so they get their full size up front; growing one later
  // would leave dangling pointers.
  std::vector<MYSQL_BIND> binds(values.size());
  std::vector<int64_t> integers(values.size());
  std::vector<double> reals(values.size());
  std::vector<unsigned long> lengths(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    std::memset(&binds[i], 0, sizeof binds[i]);
    // A monostate cell matches none of the branches below and keeps this type.
    binds[i].buffer_type = MYSQL_TYPE_NULL;
    if (const auto* integer = std::get_if<int64_t>(&values[i])) {
      integers[i] = *integer;
      binds[i].buffer_type = MYSQL_TYPE_LONGLONG;
      binds[i].buffer = &integers[i];
    } else if (const auto* real = std::get_if<double>(&values[i])) {
      reals[i] = *real;
      binds[i].buffer_type = MYSQL_TYPE_DOUBLE;
      binds[i].buffer = &reals[i];
    } else if (const auto* text = std::get_if<std::string>(&values[i])) {
      lengths[i] = text->size();
      binds[i].buffer_type = MYSQL_TYPE_STRING;
      binds[i].buffer = const_cast<char*>(text->data());
      binds[i].buffer_length = text->size();
      binds[i].length = &lengths[i];
    }
  }
  unsigned int error = 0;
  if (mysql_stmt_prepare(statement, text.data(), text.size()) != 0 ||
      mysql_stmt_bind_param(statement, binds.data()) != 0 || mysql_stmt_execute(statement) != 0) {
    // Read before the close, which frees the handle that holds the error.
    error = mysql_stmt_errno(statement);
  }
  mysql_stmt_close(statement);
  return error;
}

std::map<int64_t, std::optional<uint64_t>> StoredBits(MYSQL* connection, const std::string& table,
                                                     int64_t id, bool integer) {
  std::map<int64_t, std::optional<uint64_t>> stored;
  const std::string text = fmt::format("SELECT way, v FROM {} WHERE id = {}", table, id);
  MYSQL_STMT* statement = mysql_stmt_init(connection);
  int64_t way = 0;
  int64_t integerValue = 0;
  double realValue = 0;
  my_bool isNull = 0;
  MYSQL_BIND binds[2];
  std::memset(binds, 0, sizeof binds);
  binds[0].buffer_type = MYSQL_TYPE_LONGLONG;
  binds[0].buffer = &way;
  binds[1].buffer_type = integer ? MYSQL_TYPE_LONGLONG : MYSQL_TYPE_DOUBLE;
  binds[1].buffer = integer ? static_cast<void*>(&integerValue) : static_cast<void*>(&realValue);
  binds[1].is_null = &isNull;
  if (mysql_stmt_prepare(statement, text.data(), text.size()) != 0 ||
      mysql_stmt_execute(statement) != 0 || mysql_stmt_bind_result(statement, binds) != 0) {
    ADD_FAILURE() << mysql_stmt_error(statement);
  } else {
    while (mysql_stmt_fetch(statement) == 0) {
      uint64_t bits = 0;
      // Copying the bits keeps 0.0 and -0.0 apart, which compare equal as doubles; 1.0 gives
      // 0x3FF0000000000000.
      if (integer) std::memcpy(&bits, &integerValue, sizeof bits);
      else std::memcpy(&bits, &realValue, sizeof bits);
      stored[way] = isNull ? std::nullopt : std::optional(bits);
    }
  }
  mysql_stmt_close(statement);
  return stored;
}

}  // namespace valdrith::testing
