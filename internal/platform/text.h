#pragma once

#include <span>
#include <string>
#include <string_view>

namespace valdrith::platform {

// A set of characters: single ASCII bytes, and UTF-8 sequences beyond ASCII.
struct CharacterSet {
  std::string_view ascii;
  std::span<const std::string_view> wide;
};

// The byte length of the character of `set` that `text` begins (or ends) with, or 0.
size_t LengthAtStart(std::string_view text, const CharacterSet& set);
size_t LengthAtEnd(std::string_view text, const CharacterSet& set);

// `text` without the characters of `set` at its start and end.
std::string_view Trim(std::string_view text, const CharacterSet& set);

// `text` with its ASCII letters in lower case (SQL names and settings, which match whatever
// their letter case).
std::string Lower(std::string_view text);

// The system's message for an errno value, with a lower-case first letter ("no such file or
// directory").
std::string SystemMessage(int error);

// "<operation> <path>: <system message>": "open items.csv: no such file or directory".
std::string SystemError(std::string_view operation, std::string_view path, int error);

}  // namespace valdrith::platform
