// The statement writer (WithValuesWritten) over arbitrary values. What it writes must read as the
// template did, each "?" replaced by one literal: a text as one quoted token that unquotes to the
// same bytes, a real that parses back to the same double, an integer to the same integer, NULL
// as NULL; nothing outside the quotes that could end the statement or start a comment.
//
// The input: a flag byte (bit 0: the server is in NO_BACKSLASH_ESCAPES mode; bit 1: an UPDATE
// template instead of an INSERT), a byte for the number of markers (1 to 8), then per value a
// kind byte (0 NULL, 1 integer, 2 real, 3 text) and its payload: 8 bytes for an integer or the
// bits of a real, 2 bytes of length (little-endian) and the bytes for a text.
//
// The client library escapes with a handle that mysql_init gives without connecting: its
// character set is the client's default, utf8mb4, as on the tool's connection. The server's mode
// reaches the library through the status of each answer; here it is set in the handle's status.

#include <mysql.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "internal/db/mysql/statements/sql_literal.h"

namespace valdrith::fuzz {
namespace {

using db::mysql::Cell;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return next_ < size_ ? data_[next_++] : 0; }
  uint64_t Word() {
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word |= static_cast<uint64_t>(Byte()) << (8 * i);
    return word;
  }
  std::string Bytes() {
    size_t length = Byte();
    length |= static_cast<size_t>(Byte()) << 8;
    length = std::min(length, size_ - next_);
    std::string bytes(reinterpret_cast<const char*>(data_ + next_), length);
    next_ += length;
    return bytes;
  }
  bool Done() const { return next_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
};

std::string Template(bool update, size_t markers) {
  std::string columns;
  std::string values;
  for (size_t i = 0; i < markers; ++i) {
    columns += (i == 0 ? "c" : ", c") + std::to_string(i);
    values += i == 0 ? "?" : ", ?";
  }
  if (!update) return "INSERT INTO t (" + columns + ") VALUES (" + values + ")";
  std::string sets;
  for (size_t i = 0; i < markers; ++i) sets += (i == 0 ? "c" : ", c") + std::to_string(i) + " = ?";
  return "UPDATE t SET " + sets + " WHERE id = 1";
}

// What a backslash pair inside a quoted text stands for, as the server reads it.
std::string Unescaped(char c) {
  switch (c) {
    case '0': return std::string(1, '\0');
    case 'n': return "\n";
    case 'r': return "\r";
    case 't': return "\t";
    case 'b': return "\b";
    case 'Z': return "\x1a";
    case '%': return "\\%";
    case '_': return "\\_";
    default: return std::string(1, c);
  }
}

// The quoted text that starts at `at`, unquoted; `at` moves past its closing quote.
std::string ReadQuoted(std::string_view text, size_t& at, bool backslashesEscape) {
  Require(text[at] == '\'', "a text is written as a quoted literal");
  std::string read;
  for (++at;;) {
    Require(at < text.size(), "a quoted literal is closed");
    const char c = text[at];
    if (c == '\'') {
      if (at + 1 < text.size() && text[at + 1] == '\'') {
        read += '\'';
        at += 2;
        continue;
      }
      ++at;
      return read;
    }
    if (c == '\\' && backslashesEscape) {
      Require(at + 1 < text.size(), "a backslash inside a literal escapes a character");
      read += Unescaped(text[at + 1]);
      at += 2;
      continue;
    }
    read += c;
    ++at;
  }
}

// The unquoted token that starts at `at`: up to the next comma, parenthesis or blank.
std::string_view ReadToken(std::string_view text, size_t& at) {
  const size_t end = text.find_first_of(", )", at);
  const std::string_view token = text.substr(at, end - at);
  at = end == std::string_view::npos ? text.size() : end;
  return token;
}

// Walks the template and the written text side by side: every character of the template
// stands in the text, and each marker's literal reads back as its value.
void CheckLiterals(std::string_view pattern, std::string_view written,
                   const std::vector<Cell>& values, bool backslashesEscape) {
  size_t at = 0;
  size_t next = 0;
  for (const char c : pattern) {
    if (c != '?') {
      Require(at < written.size() && written[at] == c, "the template's text stands unchanged");
      ++at;
      continue;
    }
    Require(at < written.size(), "every marker is written");
    const Cell& value = values[next++];
    if (const auto* text = std::get_if<std::string>(&value)) {
      Require(ReadQuoted(written, at, backslashesEscape) == *text,
              "a quoted text reads back as the same bytes");
      continue;
    }
    const std::string_view token = ReadToken(written, at);
    if (std::holds_alternative<std::monostate>(value)) {
      Require(token == "NULL", "NULL is written as NULL");
    } else if (const auto* integer = std::get_if<int64_t>(&value)) {
      int64_t read = 0;
      const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), read);
      Require(ec == std::errc() && end == token.data() + token.size() && read == *integer,
              "an integer reads back as the same integer");
    } else {
      const double real = std::get<double>(value);
      if (!std::isfinite(real)) {
        Require(token == "NULL", "a real with no literal is written as NULL");
        continue;
      }
      double read = 0;
      const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), read);
      Require(ec == std::errc() && end == token.data() + token.size() &&
                  std::bit_cast<uint64_t>(read) == std::bit_cast<uint64_t>(real),
              "a real reads back as the same double");
      Require(token.find_first_of("eE") != std::string_view::npos,
              "a real is written with an exponent, so that the server reads a double");
    }
  }
  Require(at == written.size(), "nothing follows the template's end");
}

// What the server's lexer sees outside the quotes: the commas and parentheses, and that
// nothing ends the statement or starts a comment there.
std::string Structure(std::string_view text, bool backslashesEscape) {
  std::string structure;
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '\'') {
      (void)ReadQuoted(text, at, backslashesEscape);
      structure += 'q';
      continue;
    }
    Require(c != ';' && c != '#' && c != '"' && c != '`', "no ; # \" or ` outside quotes");
    Require(text.substr(at, 2) != "--" && text.substr(at, 2) != "/*",
            "no comment starts outside quotes");
    if (c == ',' || c == '(' || c == ')' || c == '?') structure += c;
    ++at;
  }
  return structure;
}

// The structure that the written text must have: the template's, each marker a quoted token
// when its value is a text and nothing otherwise.
std::string ExpectedStructure(std::string_view pattern, const std::vector<Cell>& values) {
  std::string expected;
  size_t next = 0;
  for (const char c : Structure(pattern, true)) {
    if (c != '?') expected += c;
    else if (std::holds_alternative<std::string>(values[next++])) expected += 'q';
  }
  return expected;
}

MYSQL* Handle() {
  static MYSQL* handle = mysql_init(nullptr);
  return handle;
}

}  // namespace
}  // namespace valdrith::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace valdrith::fuzz;
  Input input(data, size);
  const uint8_t flags = input.Byte();
  const bool noBackslashEscapes = (flags & 1) != 0;
  const size_t markers = input.Byte() % 8 + 1;
  std::vector<Cell> values;
  while (values.size() < markers) {
    switch (input.Byte() % 4) {
      case 0: values.emplace_back(); break;
      case 1: values.emplace_back(static_cast<int64_t>(input.Word())); break;
      case 2: values.emplace_back(std::bit_cast<double>(input.Word())); break;
      default: values.emplace_back(input.Bytes()); break;
    }
  }

  MYSQL* handle = Handle();
  Require(handle != nullptr && mysql_character_set_name(handle) == std::string_view("utf8mb4"),
          "an unconnected handle escapes for utf8mb4");
  if (noBackslashEscapes) handle->server_status |= SERVER_STATUS_NO_BACKSLASH_ESCAPES;
  else handle->server_status &= ~SERVER_STATUS_NO_BACKSLASH_ESCAPES;

  const std::string pattern = Template((flags & 2) != 0, markers);
  const std::string written = valdrith::db::mysql::WithValuesWritten(handle, pattern, values);
  CheckLiterals(pattern, written, values, !noBackslashEscapes);
  const std::string expected = ExpectedStructure(pattern, values);
  Require(Structure(written, !noBackslashEscapes) == expected,
          "outside quotes the text has the template's commas and parentheses only");
  return 0;
}
