// Values read into and written from the kinds of cells.

#include "internal/db/mysql/records/cells.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <limits>

#include "internal/platform/quote.h"

namespace valdrith::db::mysql {

using platform::Fail;
using platform::Result;

// DECIMAL is not among them, so an integer field over such a column goes through ConvertText,
// where "12.0" fails because parsing stops at the point.
bool IsIntegerType(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return true;
    default:
      return false;
  }
}

bool IsNumericType(enum_field_types type) {
  return IsIntegerType(type) || type == MYSQL_TYPE_FLOAT || type == MYSQL_TYPE_DOUBLE ||
         type == MYSQL_TYPE_DECIMAL || type == MYSQL_TYPE_NEWDECIMAL;
}

std::string ScanError(size_t index, std::string_view column, std::string_view cause) {
  return fmt::format("sql: Scan error on column index {}, name {}: {}", index,
                     platform::Quote(column), cause);
}

// Takes the value unsigned, so the message shows the number the server sent and not a negative
// one.
platform::Error UnsignedOverflow(size_t index, std::string_view column, unsigned long long value) {
  return platform::Error(
      ScanError(index, column, fmt::format("converting {} to int: value out of range", value)));
}

// A string cannot carry NULL, so the caller has to settle that first. Empty text is a valid text
// cell but an error for the other two kinds.
Result<Cell> ConvertText(const std::string& text, CellKind kind, size_t index,
                         std::string_view column) {
  if (kind == CellKind::kText) return Cell(text);
  if (kind == CellKind::kInt) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
      return Fail(ScanError(index, column, fmt::format("converting {} to int: value out of range",
                                                       platform::Quote(text))));
    }
    // The whole text must be the number: "12abc" parses as 12 but ends at the "a", and is refused.
    if (ec != std::errc() || end != text.data() + text.size()) {
      return Fail(ScanError(index, column, fmt::format("converting {} to int: invalid syntax",
                                                       platform::Quote(text))));
    }
    return Cell(value);
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Empty text needs its own test: strtod then stops where it began, which is also the end of the
  // text, so the second test alone would accept it as 0.
  if (text.empty() || end != text.c_str() + text.size()) {
    return Fail(ScanError(index, column, fmt::format("converting {} to real: invalid syntax",
                                                     platform::Quote(text))));
  }
  return Cell(value);
}

Result<Cell> CellFromServerText(const std::string& text, CellKind kind, size_t index,
                                const ResultColumn& column) {
  if (kind == CellKind::kInt && IsIntegerType(column.type)) {
    // Parsed unsigned first, so 9223372036854775808, one past the signed maximum, is still read
    // whole and reported by value instead of wrapping to a negative number.
    if (column.isUnsigned) {
      unsigned long long value = 0;
      std::from_chars(text.data(), text.data() + text.size(), value);
      if (value > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
        return std::unexpected(UnsignedOverflow(index, column.name, value));
      }
      return Cell(static_cast<int64_t>(value));
    }
    return ConvertText(text, kind, index, column.name);
  }
  // Rounding to float first matters: "0.1" becomes about 0.100000001490116, as a binary FLOAT
  // would, and not the double nearest 0.1.
  if (kind == CellKind::kReal && column.type == MYSQL_TYPE_FLOAT) {
    return Cell(static_cast<double>(std::strtof(text.c_str(), nullptr)));
  }
  if (kind == CellKind::kReal && IsNumericType(column.type)) {
    return Cell(std::strtod(text.c_str(), nullptr));
  }
  // Left for here are text fields, integer fields over other column types and real fields over
  // columns that are not numeric.
  return ConvertText(text, kind, index, column.name);
}

}  // namespace valdrith::db::mysql
