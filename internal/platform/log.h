#pragma once

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace valdrith::platform {

// Writes "YYYY/MM/DD HH:MM:SS <file base name>:<line>: <message>\n" to standard error, local time.
void LogLine(std::string_view file, int line, std::string_view message);

// The message of a line that LogLine wrote: the text after its "YYYY/MM/DD HH:MM:SS
// <file>:<line>: " prefix; nullopt for a line without that prefix, which continues the message
// of the line before it (a multi-line statement in a message).
std::optional<std::string_view> LogMessage(std::string_view line);

// The same line, then exit status 1.
[[noreturn]] void FatalLine(std::string_view file, int line, std::string_view message);

// While one is alive, the log lines of its thread are kept instead of written: a row's lines wait
// until its transaction has ended, so that a stalled reader of standard error never holds the
// row's locks, and the lines of an attempt that is run again can be dropped. A hold made while
// another is alive on the same thread hands its lines to that one when it ends.
class HeldLines {
 public:
  HeldLines();
  ~HeldLines();  // writes what is still kept, or hands it to the hold around this one
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  // Drops the kept lines.
  void Discard();
  // Gives the kept lines, as they would be written, and keeps nothing.
  std::string Take();

 private:
  friend void LogLine(std::string_view file, int line, std::string_view message);
  friend void FatalLine(std::string_view file, int line, std::string_view message);

  std::string lines_;
  size_t tapped_ = 0;  // messages handed to a tap since the last discard
  HeldLines* outer_;
};

// While one is alive, log lines are dropped instead of written (taps still see them): for a pass
// whose lines are not the log's, such as rows checked after the run would have ended.
class SilencedLines {
 public:
  SilencedLines();
  ~SilencedLines();
  SilencedLines(const SilencedLines&) = delete;
  SilencedLines& operator=(const SilencedLines&) = delete;
};

// Writes lines that a hold gave (HeldLines::Take), as they stand.
void WriteLines(std::string_view lines);

// While one is alive, every log message (without its prefix) is also handed to `observe` as it
// is logged, held or not; when held lines are discarded, `forget` is told how many of the last
// messages went with them. Taps do not nest, and are for one thread.
class LogTap {
 public:
  explicit LogTap(std::function<void(std::string_view message)> observe,
                  std::function<void(size_t count)> forget = nullptr);
  ~LogTap();
  LogTap(const LogTap&) = delete;
  LogTap& operator=(const LogTap&) = delete;
};

// A line for the person watching the run, not for the log: on standard error when it is a
// terminal, else on the terminal that the status line is drawn on apart from the log, if any.
void TerminalLine(std::string_view file, int line, std::string_view message);

// A line for the person watching the run that must reach them also when the log cannot be
// written: on the process's terminal while it is in the foreground, whatever the progress
// setting; nowhere when there is none.
void UrgentTerminalLine(std::string_view file, int line, std::string_view message);

// The bare error text and a line feed on standard error, then exit status 2.
[[noreturn]] void Abort(std::string_view message);

}  // namespace valdrith::platform

#define VLOG(...) ::valdrith::platform::LogLine(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
#define VTERMINAL(...) \
  ::valdrith::platform::TerminalLine(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
#define VURGENT(...) \
  ::valdrith::platform::UrgentTerminalLine(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
#define VFATAL(...) ::valdrith::platform::FatalLine(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
