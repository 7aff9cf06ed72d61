#pragma once

#include <fmt/format.h>

#include <string_view>

namespace valdrith::platform {

// Writes "YYYY/MM/DD HH:MM:SS <file base name>:<line>: <message>\n" to standard error, local time.
void LogLine(std::string_view file, int line, std::string_view message);

// The same line, then exit status 1.
[[noreturn]] void FatalLine(std::string_view file, int line, std::string_view message);

// The bare error text and a line feed on standard error, then exit status 2.
[[noreturn]] void Abort(std::string_view message);

}  // namespace valdrith::platform

#define VLOG(...) ::valdrith::platform::LogLine(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
#define VFATAL(...) ::valdrith::platform::FatalLine(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
