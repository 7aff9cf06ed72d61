#include "internal/platform/utf8.h"

namespace valdrith::platform {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Lead byte pattern, the number of bytes of the sequence, the bits the lead byte carries and the
// smallest code point that needs that many bytes (anything below is an overlong form).
struct SequenceForm {
  unsigned char mask;
  unsigned char pattern;
  std::size_t length;
  char32_t minimum;
};

constexpr SequenceForm kForms[] = {
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
};

}  // namespace

DecodedCharacter DecodeCharacter(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};
  const DecodedCharacter invalid{0, 1, false};
  for (const SequenceForm& form : kForms) {
    if ((lead & form.mask) != form.pattern) continue;
    if (text.size() < form.length) return invalid;
    char32_t codePoint = lead & static_cast<unsigned char>(~form.mask);
    for (std::size_t i = 1; i < form.length; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (!IsContinuation(byte)) return invalid;
      codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    if (codePoint < form.minimum) return invalid;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return invalid;
    if (codePoint > 0x10FFFF) return invalid;
    return {codePoint, form.length, true};
  }
  return invalid;
}

}  // namespace valdrith::platform
