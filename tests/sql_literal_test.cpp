// Values written into statement text (WithValuesWritten) and run on the tool's own connection:
// texts that break a pasted statement come back byte for byte under each quoting mode of the
// server, and reals and integers are stored exactly as the same values bound as parameters.

#include "internal/db/mysql/statements/sql_literal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "tests/raw_connection.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using namespace std::string_literals;
using db::mysql::Cell;
using db::mysql::WithValuesWritten;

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

struct Errors {
  unsigned int written;
  unsigned int bound;
};

// Stores `value` under `id` in the column v of `table` twice: written into the text (way 0) and
// bound (way 1).
Errors StoreBothWays(MYSQL* connection, const std::string& table, int64_t id, const Cell& value) {
  const std::string insert = fmt::format("INSERT INTO {} (id, way, v) VALUES (?, ?, ?)", table);
  const std::vector<Cell> written{id, int64_t{0}, value};
  const std::vector<Cell> bound{id, int64_t{1}, value};
  const unsigned int writtenError = Send(connection, WithValuesWritten(connection, insert, written));
  return {writtenError, ExecuteBound(connection, insert, bound)};
}

// Texts that a utf8mb4 column of 10 characters does not take as they stand: refused in a strict
// mode, mended (cut, or "?" for a bad byte) otherwise, the same way whether written or bound.
TEST(SqlLiteral, TextsNoColumnTakesAreRefusedOrMendedAsWhenBound) {
  std::string emoji11;
  for (int i = 0; i < 11; ++i) emoji11 += "\xF0\x9F\x98\x80";
  const std::string texts[] = {"a\xFF" "b",   "Cut \xC3",   "\xC3'x",  "\xF0\x9F\x98",
                               "\xC0\xAF \xED\xA0\x80", "12345678901", emoji11};
  TestWorld world;
  world.Sql("CREATE TABLE narrow (id INT, way INT, v VARCHAR(10) CHARACTER SET utf8mb4 NULL, "
            "PRIMARY KEY (id, way))");
  const auto db = world.Connect();
  ASSERT_NE(db, nullptr);
  MYSQL* connection = db->Connection();
  int64_t id = 0;
  for (const char* mode : {"''", "DEFAULT", "'NO_BACKSLASH_ESCAPES'"}) {
    ASSERT_EQ(Send(connection, fmt::format("SET SESSION sql_mode = {}", mode)), 0u);
    for (const std::string& text : texts) {
      SCOPED_TRACE(fmt::format("sql_mode {}, text {}", mode, Hex(text)));
      const Errors errors = StoreBothWays(connection, "narrow", ++id, text);
      EXPECT_EQ(errors.written, errors.bound);
      const std::vector<Row> stored =
          Rows(connection, fmt::format("SELECT HEX(v) FROM narrow WHERE id = {} ORDER BY way", id));
      EXPECT_EQ(stored.size(), errors.bound == 0 ? 2u : 0u);
      if (stored.size() == 2) {
        EXPECT_EQ(stored[0], stored[1]);
      }
    }
  }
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
      const Errors errors = StoreBothWays(connection, column.table, id, value);
      EXPECT_EQ(errors.written, errors.bound);
      const auto stored = StoredBits(connection, column.table, id, integer);
      if (errors.bound != 0) continue;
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
