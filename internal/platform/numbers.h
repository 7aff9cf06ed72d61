#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace valdrith::platform {

enum class IntegerError { kSyntax, kRange };

// An integer literal: an optional sign, then decimal digits, or "0x"/"0X" and hexadecimal
// digits, "0o"/"0O" or a leading "0" and octal digits, "0b"/"0B" and binary digits. A single
// "_" may stand between two digits or directly after a base prefix. Signed 64-bit range.
std::expected<int64_t, IntegerError> ParseInteger(std::string_view text);

// Sums and differences of 64-bit integers wrap around in two's complement, as every other
// 64-bit step of the rules does, instead of overflowing.
int64_t WrappingAdd(int64_t a, int64_t b);
int64_t WrappingSub(int64_t a, int64_t b);

// Truncation toward zero; NaN gives 0 and values beyond the 64-bit range the nearest limit.
int64_t TruncateToInt64(double value);

// The nearest integer, halves away from zero.
double RoundHalfAwayFromZero(double value);

// The smallest integer not below the value.
double Ceiling(double value);

}  // namespace valdrith::platform
