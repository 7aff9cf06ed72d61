/*
 * Finds and strips the characters of a set at either end of a text, and builds the lower-case and
 * errno texts used in messages. Trim peels off one character at a time, with the byte count from
 * LengthAtStart or LengthAtEnd as its loop condition. SystemError puts its prefix before what
 * SystemMessage returns.
 */
#include "internal/platform/text.h"

#include <cctype>
#include <cstring>

namespace valdrith::platform {

size_t LengthAtStart(std::string_view text, const CharacterSet& set) {
  // Trim gets here with nothing left when every character was in the set; front() needs at least
  // one.
  if (text.empty()) return 0;
  if (set.ascii.find(text.front()) != std::string_view::npos) return 1;
  for (const std::string_view wide : set.wide) {
    if (text.starts_with(wide)) return wide.size();
  }
  return 0;
}

size_t LengthAtEnd(std::string_view text, const CharacterSet& set) {
  if (text.empty()) return 0;
  if (set.ascii.find(text.back()) != std::string_view::npos) return 1;
  for (const std::string_view wide : set.wide) {
    if (text.ends_with(wide)) return wide.size();
  }
  return 0;
}

std::string_view Trim(std::string_view text, const CharacterSet& set) {
  while (const size_t length = LengthAtStart(text, set)) text.remove_prefix(length);
  while (const size_t length = LengthAtEnd(text, set)) text.remove_suffix(length);
  return text;
}

std::string SystemMessage(int error) {
  std::string message = std::strerror(error);
  if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z') message[0] += 'a' - 'A';
  return message;
}

std::string SystemError(std::string_view operation, std::string_view path, int error) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  return text + SystemMessage(error);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // tolower takes only unsigned char values and EOF, so a negative char must be converted first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace valdrith::platform
