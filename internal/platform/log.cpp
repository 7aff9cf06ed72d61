#include "internal/platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "internal/platform/status_line.h"

namespace valdrith::platform {

namespace {

std::string_view BaseName(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string FormatLine(std::string_view file, int line, std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  return fmt::format("{} {}:{}: {}\n", stamp, BaseName(file), line, message);
}

}  // namespace

void LogLine(std::string_view file, int line, std::string_view message) {
  // On a terminal the line takes the status line's place, which is drawn again below it.
  const std::string text = StderrStatusLine().AroundLogLine(FormatLine(file, line, message));
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void FatalLine(std::string_view file, int line, std::string_view message) {
  StderrStatusLine().Erase();
  LogLine(file, line, message);
  std::exit(1);
}

void Abort(std::string_view message) {
  StderrStatusLine().Erase();
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace valdrith::platform
