/*
 * Swaps whole numbers in a name by comparing runs of digits as text, so a run too long for int64_t
 * is never parsed and cannot overflow.
 */
#include "internal/spells/name_rewrite.h"

#include <vector>

namespace valdrith::spells {

namespace {

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

struct SwapText {
  std::string From;
  std::string To;
};

}  // namespace

std::string RewriteWholeNumbers(std::string_view name, std::span<const NumberSwap> swaps) {
  std::vector<SwapText> texts;
  texts.reserve(swaps.size());
  for (const NumberSwap& swap : swaps) {
    texts.push_back({std::to_string(swap.From), std::to_string(swap.To)});
  }

  std::string rewritten;
  rewritten.reserve(name.size());
  size_t pos = 0;
  while (pos < name.size()) {
    if (!IsAsciiDigit(name[pos])) {
      rewritten += name[pos++];
      continue;
    }
    size_t end = pos;
    while (end < name.size() && IsAsciiDigit(name[end])) ++end;
    const std::string_view number = name.substr(pos, end - pos);
    std::string_view replacement = number;
    for (const SwapText& text : texts) {
      if (text.From == number) {
        replacement = text.To;
        break;
      }
    }
    rewritten += replacement;
    // Scanning resumes after the source digits, not the written ones, so swaps cannot chain: with
    // 10 → 14 and 14 → 19, "10 and 14" becomes "14 and 19".
    pos = end;
  }
  return rewritten;
}

}  // namespace valdrith::spells
