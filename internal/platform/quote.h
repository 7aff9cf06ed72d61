#pragma once

#include <string>
#include <string_view>

namespace valdrith::platform {

// The text in double quotes, readable whatever it holds: `"` and `\` and the C control
// characters with a letter escape (\a \b \f \n \r \t \v) are backslash-escaped, other control
// bytes, DEL and bytes that are not valid UTF-8 are written as \xHH, and characters that print
// nothing visible (C1 controls, spaces other than U+0020, format characters such as U+200B or
// U+FEFF, line and paragraph separators) as \uHHHH or \UHHHHHHHH. Everything else, multi-byte
// characters included, is kept as is.
std::string Quote(std::string_view text);

}  // namespace valdrith::platform
