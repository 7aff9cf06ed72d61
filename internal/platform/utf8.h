#pragma once

#include <cstddef>
#include <string_view>

namespace valdrith::platform {

// The character at the start of a UTF-8 text. An invalid or truncated sequence, an overlong
// form, a surrogate or a value past U+10FFFF decodes as one invalid byte.
struct DecodedCharacter {
  char32_t codePoint;  // meaningful only when valid
  std::size_t length;  // bytes taken, at least 1
  bool valid;
};

// `text` must not be empty.
DecodedCharacter DecodeCharacter(std::string_view text);

}  // namespace valdrith::platform
