/*
 * Checks the integer parser, the wrapping sums and the rounding helpers against tables of inputs
 * and expected results, including the ends of the signed range, where one more unit changes the
 * outcome. Each test loops over its own table and puts the failing input in the message, so a new
 * case needs only a new row. The parser has two tables, since a literal gives either a value or an
 * error kind.
 */
#include "internal/platform/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace valdrith::platform {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Both ends of the range are reached in decimal and in hexadecimal, because a magnitude of 2^63 is
// allowed only behind a minus sign. "010" gives 8, as a leading zero selects octal.
TEST(ParseInteger, ReadsSignsBasesAndUnderscores) {
  const struct {
    std::string text;
    int64_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+5", 5},
      {"-7", -7},
      {"-0", 0},
      {"0x10", 16},
      {"0XfF", 255},
      {"-0x10", -16},
      {"010", 8},
      {"0o17", 15},
      {"0O17", 15},
      {"0b101", 5},
      {"0B11", 3},
      {"1_000", 1000},
      {"1_2_3", 123},
      {"0x_1F", 31},
      {"0_7", 7},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"0x7fffffffffffffff", kMax},
      {"-0x8000000000000000", kMin},
      {"0b" + std::string(63, '1'), kMax},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseInteger(c.text);
    // Asserted rather than expected: the next line dereferences the result, which is undefined
    // when it holds an error.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
}

// Wrong characters and misplaced underscores give kSyntax, well-formed literals past the limit
// kRange. "09" fails because 9 is no octal digit, and "0x_" because an underscore does not count
// as a digit.
TEST(ParseInteger, RejectsMalformedAndOversizedLiterals) {
  const struct {
    std::string text;
    IntegerError error;
  } cases[] = {
      {"", IntegerError::kSyntax},
      {"-", IntegerError::kSyntax},
      {"+", IntegerError::kSyntax},
      {"abc", IntegerError::kSyntax},
      {"09", IntegerError::kSyntax},
      {"0o8", IntegerError::kSyntax},
      {"0b2", IntegerError::kSyntax},
      {"0xg", IntegerError::kSyntax},
      {"1e3", IntegerError::kSyntax},
      {"1.5", IntegerError::kSyntax},
      {" 1", IntegerError::kSyntax},
      {"1 ", IntegerError::kSyntax},
      {"+-1", IntegerError::kSyntax},
      {"0x", IntegerError::kSyntax},
      {"0b", IntegerError::kSyntax},
      {"0x_", IntegerError::kSyntax},
      {"1__0", IntegerError::kSyntax},
      {"_1", IntegerError::kSyntax},
      {"1_", IntegerError::kSyntax},
      {"-_1", IntegerError::kSyntax},
      {"9223372036854775808", IntegerError::kRange},
      {"-9223372036854775809", IntegerError::kRange},
      {"0x8000000000000000", IntegerError::kRange},
      {"99999999999999999999999", IntegerError::kRange},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseInteger(c.text);
    // The value is streamed only when the assertion fails, and then the result does hold one.
    ASSERT_FALSE(parsed.has_value()) << c.text << " gave " << *parsed;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

// Past either end of the range a sum continues at the other end: 2^64 is added or taken away.
TEST(WrappingArithmetic, ContinuesAtTheOtherEndOfTheRange) {
  // Two maxima add up to 2^64 - 2, which wraps to -2; two minima add up to -2^64, which wraps to
  // 0.
  const struct {
    int64_t a;
    int64_t b;
    int64_t sum;
    int64_t difference;
  } cases[] = {
      {5, 3, 8, 2},
      {-5, 3, -2, -8},
      {kMax, 1, kMin, kMax - 1},
      {kMin, 1, kMin + 1, kMax},
      {kMin, -1, kMax, kMin + 1},
      {kMax, kMax, -2, 0},
      {kMin, kMin, 0, 0},
      {0, kMin, kMin, kMin},  // 0 - (-2^63) is 2^63, one past the maximum
      // The item entry and spell ID offsets at the ends of the range: -2^63 - 2,000,000 is
      // 2^64 - 2^63 - 2,000,000 = 2^63 - 2,000,000 once wrapped.
      {kMin, 2'000'000, -9223372036852775808, 9223372036852775808},
      {kMin + 1'999'999, 2'000'000, -9223372036850775809, kMax},
      {kMax - 2'999'999, 3'000'000, kMin, 9223372036848775808},
      {kMax, 3'000'000, -9223372036851775809, 9223372036851775807},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WrappingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(WrappingSub(c.a, c.b), c.difference) << c.a << " - " << c.b;
  }
}

// Just below 2^63 neighbouring doubles lie 1024 apart, so 9223372036854774784 is 2^63 - 1024 and
// must convert exactly, while 2^63 itself saturates.
TEST(TruncateToInt64, DropsTheFractionAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    int64_t truncated;
  } cases[] = {
      {std::nan(""), 0},
      {inf, kMax},
      {-inf, kMin},
      {1e300, kMax},
      {-1e300, kMin},
      {9223372036854775808.0, kMax},  // 2^63, one past the maximum
      {-9223372036854775808.0, kMin},
      {9223372036854774784.0, 9223372036854774784},  // the largest double below 2^63
      {-16.5, -16},
      {16.9, 16},
      {-0.9, 0},
      {0.0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateToInt64(c.value), c.truncated) << c.value;
}

// Negative halves tell the two helpers apart: -2.5 rounds to -3 but has the ceiling -2. The
// comparison treats -0.0 and 0.0 as equal, so the sign of a zero result does not matter.
TEST(RoundingHelpers, RoundHalvesAwayFromZeroAndCeilUp) {
  const struct {
    double value;
    double rounded;
    double ceiling;
  } cases[] = {
      {62.5, 63.0, 63.0}, {-2.5, -3.0, -2.0}, {2.4999, 2.0, 3.0},    {-0.5, -1.0, -0.0},
      {0.5, 1.0, 1.0},    {7.0, 7.0, 7.0},    {1.0000001, 1.0, 2.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundHalfAwayFromZero(c.value), c.rounded) << c.value;
    EXPECT_EQ(Ceiling(c.value), c.ceiling) << c.value;
  }
}

}  // namespace
}  // namespace valdrith::platform
