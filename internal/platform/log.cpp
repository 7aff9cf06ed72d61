// Log lines on standard error: their prefix, holding them for a row, and taps for tests.
#include "internal/platform/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>

#include "internal/platform/run_stop.h"
#include "internal/platform/status_line.h"
#include "internal/platform/status_terminal.h"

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

// "YYYY/MM/DD HH:MM:SS ": 'd' stands for a digit, every other character for itself.
constexpr std::string_view kStampShape = "dddd/dd/dd dd:dd:dd ";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

thread_local HeldLines* held = nullptr;  // the innermost live hold of this thread, if one is
std::function<void(std::string_view)> tap;  // the live LogTap's observer, if one is
std::function<void(size_t)> tapForget;      // and what it is told of discarded messages
bool silenced = false;                      // whether a SilencedLines is alive
std::mutex writing;  // lines of several threads never mix

void WriteUnlocked(std::string_view lines) {
  if (lines.empty()) return;
  // On a terminal the lines take the status line's place, which is drawn again below them.
  const std::string text = StderrStatusLine().AroundLogLine(std::string(lines));
  errno = 0;
  const size_t written = std::fwrite(text.data(), 1, text.size(), stderr);
  // The log is the record of what the run stored: a line that cannot be written ends the run.
  if (std::fflush(stderr) != 0 || written != text.size()) StopForLogFailure(errno);
}

void Write(std::string_view lines) {
  const std::lock_guard lock(writing);
  WriteUnlocked(lines);
}

// Held lines one by one, so that on a terminal the status line comes back below each; no line
// of another thread comes between them.
void WriteEach(std::string_view lines) {
  const std::lock_guard lock(writing);
  while (!lines.empty()) {
    const size_t end = lines.find('\n');
    const size_t length = end == std::string_view::npos ? lines.size() : end + 1;
    WriteUnlocked(lines.substr(0, length));
    lines.remove_prefix(length);
  }
}

}  // namespace

HeldLines::HeldLines() : outer_(held) { held = this; }

LogTap::LogTap(std::function<void(std::string_view message)> observe,
               std::function<void(size_t count)> forget) {
  tap = std::move(observe);
  tapForget = std::move(forget);
}

LogTap::~LogTap() {
  tap = nullptr;
  tapForget = nullptr;
}

HeldLines::~HeldLines() {
  held = outer_;
  if (outer_ != nullptr) {
    outer_->lines_ += lines_;
    outer_->tapped_ += tapped_;
    return;
  }
  WriteEach(lines_);
}

void HeldLines::Discard() {
  lines_.clear();
  if (tapForget && tapped_ > 0) tapForget(tapped_);
  tapped_ = 0;
}

SilencedLines::SilencedLines() { silenced = true; }

SilencedLines::~SilencedLines() { silenced = false; }

std::string HeldLines::Take() { return std::exchange(lines_, std::string()); }

void WriteLines(std::string_view lines) { WriteEach(lines); }

void LogLine(std::string_view file, int line, std::string_view message) {
  if (tap) {
    tap(message);
    if (held != nullptr) ++held->tapped_;
  }
  if (silenced) return;
  const std::string text = FormatLine(file, line, message);
  if (held != nullptr) {
    held->lines_ += text;
    return;
  }
  Write(text);
}

std::optional<std::string_view> LogMessage(std::string_view line) {
  if (line.size() < kStampShape.size()) return std::nullopt;
  for (size_t i = 0; i < kStampShape.size(); ++i) {
    if (kStampShape[i] == 'd' ? !IsDigit(line[i]) : line[i] != kStampShape[i]) return std::nullopt;
  }
  // "<file>:<line>: ", the file's base name holding neither a blank nor a colon.
  const std::string_view rest = line.substr(kStampShape.size());
  const size_t colon = rest.find_first_of(" :");
  if (colon == 0 || colon == std::string_view::npos || rest[colon] != ':') return std::nullopt;
  size_t end = colon + 1;
  while (end < rest.size() && IsDigit(rest[end])) ++end;
  if (end == colon + 1 || rest.substr(end, 2) != ": ") return std::nullopt;
  return rest.substr(end + 2);
}

void FatalLine(std::string_view file, int line, std::string_view message) {
  // What this thread holds goes out first, the outermost hold's lines before the inner ones'.
  std::string kept;
  for (; held != nullptr; held = held->outer_) kept.insert(0, held->lines_);
  WriteEach(kept);
  StderrStatusLine().Erase();
  LogLine(file, line, message);
  std::exit(1);
}

void TerminalLine(std::string_view file, int line, std::string_view message) {
  if (StandardErrorKind() == ErrorStream::kTerminal) {
    LogLine(file, line, message);
    return;
  }
  StderrStatusLine().WriteApart(FormatLine(file, line, message));
}

void UrgentTerminalLine(std::string_view file, int line, std::string_view message) {
  std::FILE* terminal = ForegroundTerminal();
  if (terminal == nullptr) return;
  StderrStatusLine().Erase();
  const std::string text = FormatLine(file, line, message);
  std::fwrite(text.data(), 1, text.size(), terminal);
  std::fflush(terminal);
}

void Abort(std::string_view message) {
  StderrStatusLine().Erase();
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace valdrith::platform
