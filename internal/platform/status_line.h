#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace valdrith::platform {

// "[done/total] N rows/s, about M s left" after `elapsedSeconds`; before the first row is done
// neither the rate nor the time left is known, and they show as "?".
std::string StatusText(int64_t done, int64_t total, double elapsedSeconds);

// One status line kept at the bottom of a terminal and redrawn in place while a pass runs.
// Log lines are written through it: each clears the status line, takes its place and has the
// status line drawn again below it. A status line that is not shown writes nothing at all,
// and log lines then pass through unchanged. A note (what the run waits for) may be set from
// another thread: every member takes the line's lock.
class StatusLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `shown`: whether the stream is a terminal that the line may be drawn on.
  StatusLine(std::FILE* stream, bool shown, Clock clock = std::chrono::steady_clock::now);

  // Starts counting towards `total` rows and draws the line.
  void Start(int64_t total);
  // One more row done; the line is redrawn, at most ten times a second but always for the last.
  void Tick();
  // Erases the line for good: what follows is written as if it had never been there.
  void Erase();

  // The text to write for a log line: the line itself, or, while the status line stands, the
  // line in its place followed by the status line again.
  std::string AroundLogLine(std::string_view line);

  // A text shown after the counts until it is replaced (empty: none), drawn at once.
  void SetNote(std::string note);

 private:
  std::string Drawn() const;
  void Draw();

  std::FILE* stream_;
  bool shown_;
  Clock clock_;
  bool active_ = false;
  int64_t done_ = 0;
  int64_t total_ = 0;
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point lastDraw_{};
  std::string note_;
  std::recursive_mutex mutex_;
};

// The status line of standard error, shown only when standard error is a terminal.
StatusLine& StderrStatusLine();

}  // namespace valdrith::platform
