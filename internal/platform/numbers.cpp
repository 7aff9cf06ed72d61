/*
 * Reads integer literals into signed 64-bit values and gives 64-bit sums, truncation and rounding
 * defined results at the ends of the range. ParseInteger strips the sign, then the base prefix,
 * and gathers an unsigned magnitude digit by digit, applying the sign last. The functions keep no
 * state between calls.
 */
#include "internal/platform/numbers.h"

#include <cmath>
#include <limits>

namespace valdrith::platform {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Not below any base in use, so the caller's comparison with the base rejects the character.
  return 99;
}

}  // namespace

std::expected<int64_t, IntegerError> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::unexpected(IntegerError::kSyntax);

  int base = 10;
  bool prefixed = false;  // an underscore may follow a base prefix
  // A lone "0" is too short for a prefix and stays decimal; "0_7" loses its zero and leaves "_7"
  // in octal.
  if (text.size() >= 2 && text[0] == '0') {
    const char marker = text[1];
    if (marker == 'x' || marker == 'X') {
      base = 16;
      text.remove_prefix(2);
    } else if (marker == 'o' || marker == 'O') {
      base = 8;
      text.remove_prefix(2);
    } else if (marker == 'b' || marker == 'B') {
      base = 2;
      text.remove_prefix(2);
    } else {
      base = 8;
      text.remove_prefix(1);
    }
    prefixed = true;
  }

  // Magnitude limit: 2^63 for a negative value, 2^63 - 1 otherwise.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  bool overflow = false;
  bool anyDigit = false;
  bool lastWasDigit = prefixed;  // "_" is allowed right after a prefix
  bool lastWasUnderscore = false;
  for (const char c : text) {
    if (c == '_') {
      if (!lastWasDigit) return std::unexpected(IntegerError::kSyntax);
      lastWasDigit = false;
      lastWasUnderscore = true;
      continue;
    }
    const int digit = DigitValue(c);
    if (digit >= base) return std::unexpected(IntegerError::kSyntax);
    anyDigit = true;
    lastWasDigit = true;
    lastWasUnderscore = false;
    // After an overflow the remaining characters are still checked, as bad syntax takes precedence
    // over kRange.
    if (!overflow) {
      // Dividing the limit keeps the product from overflowing: after 922337203685477580, (limit -
      // 8) / 10 is 922337203685477579, so a further 8 is out of range while a 7 fits.
      if (magnitude > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
        overflow = true;
      } else {
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
      }
    }
  }
  if (!anyDigit) return std::unexpected(IntegerError::kSyntax);
  if (lastWasUnderscore) return std::unexpected(IntegerError::kSyntax);
  if (overflow) return std::unexpected(IntegerError::kRange);
  // Negated while unsigned, since 2^63 has no positive signed form; it converts to the minimum.
  if (negative) return static_cast<int64_t>(~magnitude + 1);
  return static_cast<int64_t>(magnitude);
}

int64_t WrappingAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

int64_t WrappingSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double, the integer maximum is not. Both limits are tested first because an
  // out-of-range conversion is undefined.
  if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

double RoundHalfAwayFromZero(double value) { return std::round(value); }

double Ceiling(double value) { return std::ceil(value); }

}  // namespace valdrith::platform
