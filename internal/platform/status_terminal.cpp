// Which terminal a run's status line and closing lines go to.
#include "internal/platform/status_terminal.h"
#include "internal/platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

namespace valdrith::platform {

namespace {

constexpr std::array<std::string_view, 4> kOffValues{"off", "0", "no", "false"};

// /dev/tty, opened once for writing; nullptr when the process has no terminal.
std::FILE* OpenTerminal() {
  static std::FILE* terminal = [] () -> std::FILE* {
    const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* stream = fdopen(fd, "w");
    if (stream == nullptr) close(fd);
    return stream;
  }();
  return terminal;
}

// Whether the process group is the terminal's foreground: a background job draws nothing, and
// so is never stopped for writing to its terminal.
bool InForeground(std::FILE* terminal) {
  const pid_t foreground = tcgetpgrp(fileno(terminal));
  return foreground != -1 && foreground == getpgrp();
}

}  // namespace

ErrorStream StandardErrorKind() {
  if (isatty(STDERR_FILENO) == 1) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || std::string_view(term) != "dumb") return ErrorStream::kTerminal;
    return ErrorStream::kPipe;  // a dumb terminal shows the lines as they are, like a pipe
  }
  struct stat status{};
  if (fstat(STDERR_FILENO, &status) == 0 &&
      (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
    return ErrorStream::kPipe;
  }
  return ErrorStream::kFile;
}

bool ProgressOff(const char* setting) {
  if (setting == nullptr) return false;
  const std::string value = Lower(setting);
  for (std::string_view off : kOffValues) {
    if (value == off) return true;
  }
  return false;
}

StatusTerminal ChooseStatusTerminal() {
  switch (StandardErrorKind()) {
    case ErrorStream::kTerminal:
      return StatusTerminal{.stream = stderr};
    case ErrorStream::kPipe:
      return StatusTerminal{};
    case ErrorStream::kFile:
      break;
  }
  if (ProgressOff(std::getenv(std::string(kProgressSetting).c_str()))) return StatusTerminal{};
  std::FILE* terminal = OpenTerminal();
  if (terminal == nullptr) return StatusTerminal{};
  return StatusTerminal{.stream = terminal,
                        .apartFromLog = true,
                        .inForeground = [terminal] { return InForeground(terminal); }};
}

std::FILE* ForegroundTerminal() {
  if (StandardErrorKind() == ErrorStream::kTerminal) return stderr;
  std::FILE* terminal = OpenTerminal();
  return terminal != nullptr && InForeground(terminal) ? terminal : nullptr;
}

}  // namespace valdrith::platform
