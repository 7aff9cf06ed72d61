// The shipped file's literals: numbers that read back as the very value, texts that no
// session setting can change.

#include "internal/ship/file_literals.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>

namespace valdrith::ship {
namespace {

// Checks the literals from both sides: reals are parsed back and compared as doubles, the other
// kinds are compared with the exact text expected. Parsed is the yardstick for the reals, applied
// alike to the server's text and to the literal made from it. Tables of cases hold the limits of
// what is taken and refused, and the last test adds names and comment text.
double Parsed(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

TEST(FileLiterals, RealsReadBackAsTheSameDoubleAndAlwaysWithAnExponent) {
  // The texts the server sends for FLOAT columns read as doubles, and for DOUBLE columns.
  for (const char* text : {"123.456787109375", "0.10000000149011612", "3.4028234663852886e38",
                           "1e-310", "-0", "597", "0.30000000000000004", "-1.1754943508222875e-38"}) {
    SCOPED_TRACE(text);
    const auto literal = FileLiteral(ValueKind::kReal, text);
    ASSERT_TRUE(literal);
    // Without an exponent the server would read the literal as a fixed-point number; "597" has to
    // come out as 5.97e+02.
    EXPECT_NE(literal->find('e'), std::string::npos) << *literal;
    EXPECT_EQ(Parsed(*literal), Parsed(text));
    // -0 and 0 compare equal, so the line above would miss a lost sign; only the sign bit tells
    // them apart.
    EXPECT_EQ(std::signbit(Parsed(*literal)), std::signbit(Parsed(text)));
  }
}

TEST(FileLiterals, NumbersThatAreNotAreRefused) {
  struct Case {
    ValueKind kind;
    const char* text;
    bool taken;
  };
  // The first two are the lowest signed and the highest unsigned 64-bit integer. No single 64-bit
  // type holds both, so they pass only while the digits are never converted.
  const Case cases[] = {
      {ValueKind::kInteger, "-9223372036854775808", true},
      {ValueKind::kInteger, "18446744073709551615", true},
      {ValueKind::kInteger, "12a", false},
      {ValueKind::kInteger, "", false},
      {ValueKind::kInteger, "1;DROP", false},
      {ValueKind::kDecimal, "-12.50", true},
      {ValueKind::kDecimal, "12.", false},
      {ValueKind::kDecimal, "1.2.3", false},
      {ValueKind::kReal, "nan(", false},
      {ValueKind::kReal, "1e5 ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto literal = FileLiteral(c.kind, c.text);
    EXPECT_EQ(literal.has_value(), c.taken);
    if (literal) {
      // Holds because the cases taken are integers and decimals, which come back unchanged. A real
      // that is taken would be rewritten in scientific form and needs a check like the one in the
      // test above.
      EXPECT_EQ(*literal, c.text);
    }
  }
}

TEST(FileLiterals, TextsAndNamesHoldNoQuoteOfTheSession) {
  struct Case {
    ValueKind kind;
    std::string value;
    std::string literal;
  };
  // The bytes case gives its length, 2, because a string built from the bare literal would end at
  // the zero byte and be empty.
  const Case cases[] = {
      {ValueKind::kText, "", "_utf8mb4 X''"},
      {ValueKind::kText, "a'b\"c\\", "_utf8mb4 X'61276222635C'"},
      {ValueKind::kText, "\xC3\xBC", "_utf8mb4 X'C3BC'"},
      {ValueKind::kBytes, std::string("\x00\xFF", 2), "X'00FF'"},
  };
  for (const Case& c : cases) EXPECT_EQ(*FileLiteral(c.kind, c.value), c.literal);
  EXPECT_EQ(QuotedName("odd`name"), "`odd``name`");
  // Blanks replace control characters one for one: the line feed leaves one, the carriage return
  // and tab leave two.
  EXPECT_EQ(CommentText("two\nlines\r\tend"), "two lines  end");
}

}  // namespace
}  // namespace valdrith::ship
