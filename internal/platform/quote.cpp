#include "internal/platform/quote.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "internal/platform/utf8.h"

namespace valdrith::platform {

namespace {

struct LetterEscape {
  char character;
  std::string_view escape;
};

constexpr LetterEscape kLetterEscapes[] = {
    {'"', "\\\""}, {'\\', "\\\\"}, {'\a', "\\a"}, {'\b', "\\b"}, {'\f', "\\f"},
    {'\n', "\\n"}, {'\r', "\\r"},  {'\t', "\\t"}, {'\v', "\\v"},
};

// Non-ASCII code points that show nothing of their own: controls, spaces, format characters.
struct Range {
  char32_t first;
  char32_t last;
};

constexpr Range kInvisibleRanges[] = {
    {0x0080, 0x00A0},    // C1 controls, no-break space
    {0x00AD, 0x00AD},    // soft hyphen
    {0x061C, 0x061C},    // Arabic letter mark
    {0x1680, 0x1680},    // Ogham space mark
    {0x180E, 0x180E},    // Mongolian vowel separator
    {0x2000, 0x200F},    // typographic spaces, zero-width characters, direction marks
    {0x2028, 0x202F},    // line and paragraph separators, embeddings, narrow no-break space
    {0x205F, 0x206F},    // medium mathematical space, word joiner, invisible operators
    {0x3000, 0x3000},    // ideographic space
    {0xFEFF, 0xFEFF},    // byte order mark
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0xFFFE, 0xFFFF},    // noncharacters
    {0xE0000, 0xE007F},  // tags
};

bool IsInvisible(char32_t codePoint) {
  return std::ranges::any_of(kInvisibleRanges, [codePoint](const Range& range) {
    return codePoint >= range.first && codePoint <= range.last;
  });
}

void AppendByte(std::string& out, char byte) {
  for (const LetterEscape& entry : kLetterEscapes) {
    if (entry.character == byte) {
      out += entry.escape;
      return;
    }
  }
  const auto value = static_cast<unsigned char>(byte);
  if (value < 0x20 || value == 0x7F) {
    out += fmt::format("\\x{:02x}", value);
  } else {
    out += byte;
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const DecodedCharacter character = DecodeCharacter(text);
    if (!character.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[0]));
    } else if (character.length == 1) {
      AppendByte(out, text[0]);
    } else if (IsInvisible(character.codePoint)) {
      const auto value = static_cast<uint32_t>(character.codePoint);
      out += value <= 0xFFFF ? fmt::format("\\u{:04x}", value) : fmt::format("\\U{:08x}", value);
    } else {
      out += text.substr(0, character.length);
    }
    text.remove_prefix(character.length);
  }
  out += '"';
  return out;
}

}  // namespace valdrith::platform
