// The environment file parser over arbitrary text. Beyond not crashing: names are well formed,
// errors are the two kinds the parser knows, and what it read survives being written back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "internal/platform/env_file.h"

namespace valdrith::fuzz {
namespace {

bool IsNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '.';
}

// Bytes a name may hold besides its characters: ASCII blanks and those of U+0085 and U+00A0.
bool IsBlankByte(unsigned char c) {
  return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' ' || c == 0xC2 ||
         c == 0x85 || c == 0xA0;
}

// A value that single quotes carry unchanged: no single quote, no carriage return (a line end
// would drop it) and no backslash at the end (it would escape the closing quote).
bool SurvivesSingleQuotes(std::string_view value) {
  return value.find('\'') == std::string_view::npos && value.find('\r') == std::string_view::npos &&
         !value.ends_with('\\');
}

void CheckEnvFile(std::string_view content) {
  const auto parsed = platform::ParseEnvFile(content);
  if (!parsed) {
    const std::string& message = parsed.error().Message();
    Require(message.starts_with("unexpected character ") ||
                message.starts_with("unterminated quoted value ") ||
                message.starts_with("NUL byte at offset ") ||
                message == "values longer than 1048576 bytes in all after expansion",
            "a fault is a bad name character, an open quote, a NUL byte or values grown too "
            "long");
    // A NUL byte anywhere makes the file faulty, and nothing else does before it is checked.
    Require(message.starts_with("NUL byte at offset ") ==
                (content.find('\0') != std::string_view::npos),
            "a file is faulty for a NUL byte exactly when it holds one");
    return;
  }
  const auto separators = std::count_if(content.begin(), content.end(),
                                        [](char c) { return c == '=' || c == ':'; });
  Require(static_cast<std::ptrdiff_t>(parsed->size()) <= separators,
          "each statement needs its own separator");

  std::string written;
  bool writable = true;
  for (const auto& [name, value] : *parsed) {
    Require(!name.empty(), "a name is never empty");
    Require(std::all_of(name.begin(), name.end(),
                        [](char c) {
                          const auto byte = static_cast<unsigned char>(c);
                          return IsNameByte(byte) || IsBlankByte(byte);
                        }),
            "a name holds name characters and blanks only");
    Require(IsNameByte(static_cast<unsigned char>(name.front())) &&
                IsNameByte(static_cast<unsigned char>(name.back())),
            "a name is trimmed of blanks");
    writable = writable && SurvivesSingleQuotes(value);
    // The keyword in front keeps a name that itself begins with "export" and a blank whole.
    written += "export " + name + "='" + value + "'\n";
  }
  if (!writable) return;
  const auto reread = platform::ParseEnvFile(written);
  Require(reread.has_value() && *reread == *parsed,
          "the statements read back the same when written as export NAME='value'");
}

}  // namespace
}  // namespace valdrith::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  valdrith::fuzz::CheckEnvFile(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
