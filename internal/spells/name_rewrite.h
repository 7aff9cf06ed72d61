#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace valdrith::spells {

// A number shown in a spell name and the number that takes its place.
struct NumberSwap {
  int64_t From = 0;
  int64_t To = 0;
};

// Scans the name once, left to right. Each whole number (a maximal run of ASCII digits) whose
// text equals the decimal text of a swap's From is replaced by the decimal text of its To; the
// first such swap in the list decides. Text written by a swap is never looked at again, and a
// number with leading zeros or inside a longer number never matches.
std::string RewriteWholeNumbers(std::string_view name, std::span<const NumberSwap> swaps);

}  // namespace valdrith::spells
