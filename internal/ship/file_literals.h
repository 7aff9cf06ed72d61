#pragma once

// Values and names as the text of an SQL file for a server that the tool never meets: a file
// that must read the same under any sql_mode (ANSI_QUOTES, NO_BACKSLASH_ESCAPES) and any
// connection character set. Texts go as hexadecimal literals, never between quotes.

#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace valdrith::ship {

// How a column's value is written.
enum class ValueKind {
  kInteger,  // decimal digits, as the server sent them
  kDecimal,  // a fixed-point number, as the server sent it
  kReal,     // FLOAT or DOUBLE: the shortest scientific text that parses to the same double
  kText,     // characters: `_utf8mb4 X'…'`, converted by the server into the column's set
  kBytes,    // a binary string: `X'…'`
};

// The literal of `value` (as the server's text protocol sent it, utf8mb4 for texts); an error
// when a number's text is not one.
platform::Result<std::string> FileLiteral(ValueKind kind, std::string_view value);

// `_utf8mb4 X'…'`: the bytes in hexadecimal, read as UTF-8 text whatever the session's sets.
std::string HexText(std::string_view utf8);

// An identifier between backticks, a backtick in it doubled: backticks quote names under
// ANSI_QUOTES too.
std::string QuotedName(std::string_view name);

// A text for one line of a `--` comment: line breaks and other control characters become
// blanks, so that nothing of it can leave the comment.
std::string CommentText(std::string_view text);

}  // namespace valdrith::ship
