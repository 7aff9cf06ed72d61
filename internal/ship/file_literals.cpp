// Literals of the shipped SQL file: numbers checked and written exactly, texts in hexadecimal.

#include "internal/ship/file_literals.h"

#include <fmt/format.h>

#include <charconv>
#include <system_error>

namespace valdrith::ship {

namespace {

// Turns column values, names and free text into pieces of an SQL file. FileLiteral picks the form
// by kind: integers and decimals are checked and copied as they came, reals are parsed and printed
// again, texts and bytes go through Hex. The checks return errors rather than mending a value, and
// their messages pass the refused text through CommentText.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    // Where char is signed, a byte such as 0xC3 is negative, and shifting it would give an index
    // outside kDigits.
    const auto value = static_cast<unsigned char>(byte);
    hex.push_back(kDigits[value >> 4]);
    hex.push_back(kDigits[value & 0x0F]);
  }
  return hex;
}

// Takes one leading minus and no plus or blank; a lone "-" is empty once the sign is off and
// fails. Size is not checked, so 18446744073709551615 passes.
bool IsDigits(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Needs digits on both sides of the point: "12." and ".5" fail, and in "1.2.3" the second point
// lands in the fraction and fails there.
bool IsFixedPoint(std::string_view text) {
  const size_t point = text.find('.');
  if (point == std::string_view::npos) return IsDigits(text);
  const std::string_view fraction = text.substr(point + 1);
  return IsDigits(text.substr(0, point)) && !fraction.empty() &&
         fraction.find_first_not_of("0123456789") == std::string_view::npos;
}

platform::Result<std::string> RealLiteral(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so the trailing blank of "1e5 " is an error, as is a number
  // out of a double's range.
  if (error != std::errc() || end != text.data() + text.size()) {
    return platform::Fail(fmt::format("the real value \"{}\" cannot be read", CommentText(text)));
  }
  // The shortest scientific form of a double takes at most 24 characters, as in
  // -1.7976931348623157e+308, so the result needs no check for room.
  char written[64];
  // Scientific form: the server reads a literal with an exponent as a double, never as a
  // fixed-point number, so a FLOAT column gets back the very float that was read out of it.
  const auto done = std::to_chars(written, written + sizeof written, value,
                                  std::chars_format::scientific);
  return std::string(written, done.ptr);
}

}  // namespace

platform::Result<std::string> FileLiteral(ValueKind kind, std::string_view value) {
  switch (kind) {
    case ValueKind::kInteger:
    case ValueKind::kDecimal:
      if (kind == ValueKind::kInteger ? IsDigits(value) : IsFixedPoint(value)) {
        return std::string(value);
      }
      return platform::Fail(fmt::format("the number \"{}\" cannot be written", CommentText(value)));
    case ValueKind::kReal:
      return RealLiteral(value);
    case ValueKind::kText:
      return HexText(value);
    case ValueKind::kBytes:
      return "X'" + Hex(value) + "'";
  }
  // Reached only by a number cast to ValueKind that names none of its values.
  return platform::Fail("a value of no known kind");
}

std::string HexText(std::string_view utf8) { return "_utf8mb4 X'" + Hex(utf8) + "'"; }

std::string QuotedName(std::string_view name) {
  std::string quoted = "`";
  for (const char c : name) {
    if (c == '`') quoted.push_back('`');
    quoted.push_back(c);
  }
  quoted.push_back('`');
  return quoted;
}

std::string CommentText(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    // Bytes from 0x80 up stay, which keeps UTF-8 characters whole.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return line;
}

}  // namespace valdrith::ship
