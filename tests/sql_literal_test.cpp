// Values written into statement text (WithValuesWritten) and run on the tool's own connection:
// texts that break a pasted statement come back byte for byte under each quoting mode of the
// server, and reals and integers are stored exactly as the same values bound as parameters.

#include "internal/db/mysql/sql_literal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using namespace std::string_literals;
using db::mysql::Cell;
using db::mysql::WithValuesWritten;

// The server's error number of a plain statement on the connection, 0 on success; any result
// is read and dropped.
unsigned int Send(MYSQL* connection, const std::string& text) {
  if (mysql_real_query(connection, text.data(), text.size()) != 0) return mysql_errno(connection);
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
  if (result == nullptr) return rows;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    Row values;
    for (unsigned int i = 0; i < mysql_num_fields(result); ++i) {
      values.push_back(row[i] == nullptr ? std::nullopt
                                         : std::optional<std::string>(std::in_place, row[i], lengths[i]));
    }
    rows.push_back(std::move(values));
  }
  mysql_free_result(result);
  return rows;
}

std::string Hex(std::string_view bytes) {
  std::string hex;
  for (const char c : bytes) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
  return hex;
}

// The server's quoting modes: backslashes escape or are plain, double quotes quote texts or
// names.
constexpr const char* kModes[] = {"DEFAULT", "ANSI_QUOTES", "NO_BACKSLASH_ESCAPES",
                                  "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES"};

struct HostileText {
  std::string bytes;
  bool utf8;  // also stored in the utf8mb4 column
};

std::vector<HostileText> HostileTexts() {
  std::string everyByte;
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  std::string large;
  while (large.size() < 64 * 1024) large += "'\\\"\0x*/--;?\xF0\x9F\x98\x80"s;
  large.resize(64 * 1024);
  return {
      {"", true},
      {"'", true},
      {"''", true},
      {"\\", true},
      {"\\'", true},
      {"'\\", true},
      {"\\\\'\\", true},
      {"O'Brien \"quoted\" \\ back\\\\slash", true},
      {"\"", true},
      {"\"\"'\"", true},
      {std::string("nul\0byte", 8), true},
      {std::string("\0", 1), true},
      {std::string("\0'\0\\\0", 5), true},
      {"*/ /* --  # ; ?", true},
      {"-- ", true},
      {";", true},
      {"'); DROP TABLE canary; --", true},
      {"\\'); DROP TABLE canary; -- ", true},
      {"\"); DROP TABLE canary; -- ", true},
      {"\x1a\r\n\t\b", true},
      {"? ?? ?", true},
      {"\xF0\x9F\x98\x80 \xF0\x9F\xA7\x99\xE2\x80\x8D\xE2\x99\x82\xEF\xB8\x8F", true},
      {"\xFF", false},
      {"\xC3'", false},
      {"\xE2\x80'; DROP TABLE canary; --", false},
      {"\xC0\xA7 \xC0\x27 \xED\xA0\x80", false},
      {"\xC3\\'", false},
      {everyByte, false},
      {large, false},
  };
}

TEST(SqlLiteral, HostileTextsComeBackByteForByteUnderEveryQuotingMode) {
  TestWorld world;
  world.Sql(
      "CREATE TABLE hostile (id INT PRIMARY KEY, raw LONGBLOB NULL, "
      "text TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL); CREATE TABLE canary (id INT)");
  const auto db = world.Connect();
  ASSERT_NE(db, nullptr);
  MYSQL* connection = db->Connection();
  const std::vector<HostileText> texts = HostileTexts();
  for (const char* mode : kModes) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(Send(connection, fmt::format("SET SESSION sql_mode = {}",
                                          std::string_view(mode) == "DEFAULT"
                                              ? std::string("DEFAULT")
                                              : fmt::format("'{}'", mode))),
              0u);
    ASSERT_EQ(Send(connection, "DELETE FROM hostile"), 0u);
    for (size_t id = 0; id < texts.size(); ++id) {
      const std::vector<Cell> values{static_cast<int64_t>(id), texts[id].bytes,
                                     texts[id].utf8 ? Cell(texts[id].bytes) : Cell()};
      const std::string statement =
          WithValuesWritten(connection, "INSERT INTO hostile (id, raw, text) VALUES (?, ?, ?)",
                            values);
      EXPECT_EQ(Send(connection, statement), 0u)
          << "text " << id << ": " << mysql_error(connection) << "\n"
          << statement.substr(0, 200);
    }
    std::vector<Row> expected;
    for (size_t id = 0; id < texts.size(); ++id) {
      const std::string hex = Hex(texts[id].bytes);
      expected.push_back({std::to_string(id), hex, texts[id].utf8 ? std::optional(hex) : std::nullopt});
    }
    EXPECT_EQ(Rows(connection, "SELECT id, HEX(raw), HEX(text) FROM hostile ORDER BY id"), expected);
    EXPECT_EQ(Rows(connection, "SHOW TABLES LIKE 'canary'"), (std::vector<Row>{{"canary"}}));
  }
}

// Runs `text` as a prepared statement with integers and reals bound as 64-bit integers and
// doubles; the server's error number, 0 on success.
unsigned int ExecuteBound(MYSQL* connection, const std::string& text, const std::vector<Cell>& values) {
  MYSQL_STMT* statement = mysql_stmt_init(connection);
  std::vector<MYSQL_BIND> binds(values.size());
  std::vector<int64_t> integers(values.size());
  std::vector<double> reals(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    std::memset(&binds[i], 0, sizeof binds[i]);
    binds[i].buffer_type = MYSQL_TYPE_NULL;
    if (const auto* integer = std::get_if<int64_t>(&values[i])) {
      integers[i] = *integer;
      binds[i].buffer_type = MYSQL_TYPE_LONGLONG;
      binds[i].buffer = &integers[i];
    } else if (const auto* real = std::get_if<double>(&values[i])) {
      reals[i] = *real;
      binds[i].buffer_type = MYSQL_TYPE_DOUBLE;
      binds[i].buffer = &reals[i];
    }
  }
  unsigned int error = 0;
  if (mysql_stmt_prepare(statement, text.data(), text.size()) != 0 ||
      mysql_stmt_bind_param(statement, binds.data()) != 0 || mysql_stmt_execute(statement) != 0) {
    error = mysql_stmt_errno(statement);
  }
  mysql_stmt_close(statement);
  return error;
}

// What one id's rows hold, by way (0 written into the text, 1 bound): the bits of the double or
// the integer, nullopt for NULL. Read in the binary protocol, so nothing is rounded for display.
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
      if (integer) std::memcpy(&bits, &integerValue, sizeof bits);
      else std::memcpy(&bits, &realValue, sizeof bits);
      stored[way] = isNull ? std::nullopt : std::optional(bits);
    }
  }
  mysql_stmt_close(statement);
  return stored;
}

uint64_t BitsOf(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Each value into each column type, written and bound: both store the same bits, or both fail
// with the same error. A DOUBLE keeps the very double that was written.
TEST(SqlLiteral, NumbersAreStoredAsTheSameValuesBound) {
  constexpr double kMax = std::numeric_limits<double>::max();
  const std::vector<Cell> reals{
      0.1, 1.0 / 3, 0.30000000000000004, 123.456789, -123.456789, 16777217.0, 16777215.0,
      1e-300, 5e-324, 2.2250738585072014e-308, kMax, -kMax, -0.0, 0.0,
      // the largest float, a double just above it, and the smallest float and half of it
      3.4028234663852886e38, 3.4028235677973366e38, 1e39, 1.401298464324817e-45, 7e-46,
  };
  const std::vector<Cell> integers{std::numeric_limits<int64_t>::min(),
                                   std::numeric_limits<int64_t>::max(), int64_t{0}, int64_t{-1},
                                   Cell()};
  struct Column {
    std::string table;
    std::string type;
    const std::vector<Cell>& values;
  };
  const Column columns[] = {{"stored_float", "FLOAT", reals},
                            {"stored_double", "DOUBLE", reals},
                            {"stored_integer", "BIGINT", integers}};
  TestWorld world;
  const auto db = world.Connect();
  ASSERT_NE(db, nullptr);
  MYSQL* connection = db->Connection();
  for (const Column& column : columns) {
    world.Sql(fmt::format("CREATE TABLE {} (id INT, way INT, v {} NULL, PRIMARY KEY (id, way))",
                          column.table, column.type));
    const bool integer = column.type == "BIGINT";
    for (size_t index = 0; index < column.values.size(); ++index) {
      const Cell& value = column.values[index];
      const auto id = static_cast<int64_t>(index);
      SCOPED_TRACE(fmt::format("{} value {}: {}", column.type, index,
                               db::mysql::SqlLiteral(connection, value)));
      const std::string insert = fmt::format("INSERT INTO {} (id, way, v) VALUES (?, ?, ?)", column.table);
      const std::vector<Cell> written{id, int64_t{0}, value};
      const std::vector<Cell> bound{id, int64_t{1}, value};
      const unsigned int writtenError = Send(connection, WithValuesWritten(connection, insert, written));
      const unsigned int boundError = ExecuteBound(connection, insert, bound);
      EXPECT_EQ(writtenError, boundError) << mysql_error(connection);
      const auto stored = StoredBits(connection, column.table, id, integer);
      if (boundError != 0) continue;
      ASSERT_TRUE(stored.contains(1));
      EXPECT_EQ(stored.contains(0) ? stored.at(0) : std::nullopt, stored.at(1));
      if (column.type == "DOUBLE") {
        // The server keeps no negative zero, bound or written.
        const double real = std::get<double>(value);
        EXPECT_EQ(stored.at(1), BitsOf(real == 0 ? 0.0 : real));
      }
    }
  }
}

}  // namespace
}  // namespace valdrith::testing
