#include "internal/spells/name_rewrite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace valdrith::spells {
namespace {

TEST(RewriteWholeNumbers, ReplacesWholeNumbersOnlyInOnePass) {
  struct Case {
    const char* Name;
    std::vector<NumberSwap> Swaps;
    const char* Want;
  };
  const Case cases[] = {
      {"", {{100, 144}}, ""},
      {"no numbers here", {{100, 144}}, "no numbers here"},
      {"Deals 100 damage", {}, "Deals 100 damage"},
      // A number at either end of the name, and numbers bounded by letters or signs.
      {"100", {{100, 144}}, "144"},
      {"100 damage", {{100, 144}}, "144 damage"},
      {"up to 100", {{100, 144}}, "up to 144"},
      {"a100b", {{100, 144}}, "a144b"},
      {"-100%", {{100, 144}}, "-144%"},
      // Digits inside a longer number or behind leading zeros never match.
      {"1000", {{100, 144}}, "1000"},
      {"1100", {{100, 144}}, "1100"},
      {"0100", {{100, 144}}, "0100"},
      {"100100", {{100, 144}}, "100100"},
      {"1234567890123456789012100", {{100, 144}}, "1234567890123456789012100"},
      // Every occurrence is replaced.
      {"100 now, 100 later and 100 more", {{100, 144}}, "144 now, 144 later and 144 more"},
      // The first swap for a number decides.
      {"10", {{10, 14}, {10, 35}}, "14"},
      // A written value is not scanned again, however the swaps chain.
      {"10 and 14", {{10, 14}, {14, 19}}, "14 and 19"},
      {"10, 13 and 113", {{10, 14}, {13, 18}}, "14, 18 and 113"},
      {"5 and 6", {{5, 6}, {6, 5}}, "6 and 5"},
      // Replacements longer or shorter than the number keep the text around them in place.
      {"9 x 9", {{9, 1000}}, "1000 x 1000"},
      {"[1000]", {{1000, 2}}, "[2]"},
      {"9223372036854775807!", {{std::numeric_limits<int64_t>::max(), 7}}, "7!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RewriteWholeNumbers(c.Name, c.Swaps), c.Want) << '"' << c.Name << '"';
  }
}

}  // namespace
}  // namespace valdrith::spells
