#pragma once

// The values of result columns and statement parameters, of the kinds that records hold.

#include <mysql.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// What a result column is read into: the kind of the field it is bound to.
enum class CellKind { kInt, kText, kReal };

// One value read or written; monostate is NULL.
using Cell = std::variant<std::monostate, int64_t, double, std::string>;

// A result column as the server reports it.
struct ResultColumn {
  std::string name;
  enum_field_types type;
  bool isUnsigned;
};

inline Cell CellOf(int64_t value) { return value; }
inline Cell CellOf(const std::string& value) { return value; }
template <class T>
Cell CellOf(const std::optional<T>& value) {
  if (!value) return std::monostate{};
  return *value;
}

// The error of a fetch whose result has no row.
inline constexpr std::string_view kNoRows = "sql: no rows in result set";

bool IsIntegerType(enum_field_types type);
bool IsNumericType(enum_field_types type);

// "sql: Scan error on column index <index>, name "<column>": <cause>".
std::string ScanError(size_t index, std::string_view column, std::string_view cause);

// An unsigned integer column's value beyond the 64-bit signed range.
platform::Error UnsignedOverflow(size_t index, std::string_view column, unsigned long long value);

// A value that came as text into the field's kind, as the client converts it.
platform::Result<Cell> ConvertText(const std::string& text, CellKind kind, size_t index,
                                   std::string_view column);

// A value of the text protocol into the field's kind, with the conversions the binary protocol
// makes: integer columns as 64-bit integers, FLOAT columns through a float, other numeric
// columns through a double, anything else through ConvertText.
platform::Result<Cell> CellFromServerText(const std::string& text, CellKind kind, size_t index,
                                          const ResultColumn& column);

}  // namespace valdrith::db::mysql
