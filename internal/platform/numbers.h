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

// Truncation toward zero; NaN gives 0 and values beyond the 64-bit range the nearest limit.
int64_t TruncateToInt64(double value);

// The nearest integer, halves away from zero.
double RoundHalfAwayFromZero(double value);

// The smallest integer not below the value.
double Ceiling(double value);

}  // namespace valdrith::platform
