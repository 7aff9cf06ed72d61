// Values as SQL text, escaped by the client library for the connection.

#include "internal/db/mysql/statements/sql_literal.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <system_error>

namespace valdrith::db::mysql {

namespace {

// The shortest scientific form ("2.3e+00") always reads as a double, never as an exact
// decimal, so the server converts it the way it converts a bound double.
std::string RealLiteral(double value) {
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NULL";
  return std::string(buffer, end);
}

// The client library escapes for the connection's character set, and under the server's
// NO_BACKSLASH_ESCAPES mode (which it learns from every answer) doubles quotes instead.
std::string TextLiteral(MYSQL* connection, const std::string& text) {
  std::string escaped(text.size() * 2 + 1, '\0');
  const unsigned long length = mysql_real_escape_string(
      connection, escaped.data(), text.data(), static_cast<unsigned long>(text.size()));
  escaped.resize(length);
  return "'" + escaped + "'";
}

}  // namespace

std::string SqlLiteral(MYSQL* connection, const Cell& value) {
  return std::visit(
      [&](const auto& held) -> std::string {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::monostate>) return "NULL";
        else if constexpr (std::is_same_v<Held, int64_t>) return fmt::format("{}", held);
        else if constexpr (std::is_same_v<Held, double>) {
          // NaN and the infinities have no literal; the tool's reals are finite, since the
          // damage rule refuses any other result.
          return std::isfinite(held) ? RealLiteral(held) : "NULL";
        } else {
          return TextLiteral(connection, held);
        }
      },
      value);
}

std::string WithValuesWritten(MYSQL* connection, std::string_view text,
                              std::span<const Cell> values) {
  std::string written;
  written.reserve(text.size() + values.size() * 8);
  size_t next = 0;
  for (const char c : text) {
    if (c == '?' && next < values.size()) {
      written += SqlLiteral(connection, values[next++]);
    } else {
      written += c;
    }
  }
  return written;
}

}  // namespace valdrith::db::mysql
