/*
 * Compares the quoted form of short strings with the exact text expected, one test for each way
 * Quote treats a decoded character: ASCII escapes, printable multi-byte characters kept, invisible
 * ones written as code points, and invalid UTF-8 written byte by byte. The expected text doubles
 * as the failure message.
 */
#include "internal/platform/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace valdrith::platform {
namespace {

struct QuoteCase {
  std::string input;
  std::string quoted;
};

TEST(Quote, EscapesWhatWouldNotReadBack) {
  // Raw strings hold the expected backslashes literally. The length 7 is needed because a string
  // built from the pointer alone would end at the zero byte.
  const QuoteCase cases[] = {
      {"", R"("")"},
      {"plain text, 1 2 3!", R"("plain text, 1 2 3!")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("nul\0end", 7), R"("nul\x00end")"},
      {"\x01\x1b\x1f", R"("\x01\x1b\x1f")"},
      {"del\x7f", R"("del\x7f")"},
      {"'single' ~`", R"("'single' ~`")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.input), c.quoted) << c.quoted;
}

TEST(Quote, KeepsPrintableMultiByteCharacters) {
  const QuoteCase cases[] = {
      {"caf\u00e9", "\"caf\u00e9\""},
      {"\u00a9 \u20ac \u4e2d\u6587", "\"\u00a9 \u20ac \u4e2d\u6587\""},
      {"\U0001F600", "\"\U0001F600\""},
      {"\u00a1\u00ae\u00ff", "\"\u00a1\u00ae\u00ff\""},  // right next to the escaped ranges
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.input), c.quoted) << c.quoted;
}

// Code points up to U+FFFF take four hexadecimal digits, larger ones eight: U+E0041 becomes
// \U000e0041.
TEST(Quote, WritesInvisibleCharactersAsCodePoints) {
  const QuoteCase cases[] = {
      {"\u0080", R"("\u0080")"},         {"a\u0085b", R"("a\u0085b")"},
      {"\u009f", R"("\u009f")"},         {"\u00a0", R"("\u00a0")"},
      {"\u00ad", R"("\u00ad")"},         {"\u200b", R"("\u200b")"},
      {"\u200f", R"("\u200f")"},         {"\u2028\u2029", R"("\u2028\u2029")"},
      {"\ufeffx", R"("\ufeffx")"},       {"\u3000", R"("\u3000")"},
      {"\U000E0041", R"("\U000e0041")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.input), c.quoted) << c.quoted;
}

// A broken sequence is not escaped as a unit: decoding resumes after each bad byte, so the "("
// behind a lone c3 is kept.
TEST(Quote, WritesEachInvalidByteAsHex) {
  const QuoteCase cases[] = {
      {"\xff", R"("\xff")"},
      {"a\x80z", R"("a\x80z")"},                      // stray continuation byte
      {"\xc3", R"("\xc3")"},                          // truncated at the end
      {"\xc3(", R"("\xc3(")"},                        // lead byte without continuation
      {"\xe2\x82", R"("\xe2\x82")"},                  // truncated three-byte form
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong three-byte form
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate U+D800
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // past U+10FFFF
      {"\xff\xc3\xa9", "\"\\xff\u00e9\""},            // the valid character after it is kept
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.input), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace valdrith::platform
