#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace valdrith::platform {

// The time a run has left, as a person reads it: seconds under two minutes ("73 s"), whole
// minutes under an hour ("14 min"), hours and minutes beyond ("1 h 20 min"), each rounded up.
std::string TimeLeftText(double seconds);

// "[done/total] N rows/s, about M s left" after `elapsedSeconds`; before the first row is done
// neither the rate nor the time left is known, and they show as "?".
std::string StatusText(int64_t done, int64_t total, double elapsedSeconds);

// "[done/total] connection lost; connecting again (N s)", N seconds into the outage.
std::string OutageText(int64_t done, int64_t total, double outageSeconds);

// Where a status line is drawn: a terminal, and whether the log lines go there too.
struct StatusTerminal {
  std::FILE* stream = nullptr;  // nullptr: the line is not shown
  // The log goes elsewhere (standard error to a file): the line and the log never meet, and
  // the line is drawn only while the process is in the terminal's foreground.
  bool apartFromLog = false;
  std::function<bool()> inForeground = [] { return true; };
};

// One status line kept at the bottom of a terminal and redrawn in place while a pass runs.
// Where log lines go to the same terminal they are written through it: each clears the status
// line, takes its place and has the status line drawn again below it. A status line that is
// not shown writes nothing at all, and log lines then pass through unchanged. A note (what the
// run waits for) and an outage (a lost connection being opened again) may be set from another
// thread: every member takes the line's lock.
class StatusLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `shown`: whether the stream is a terminal that the line may be drawn on, with the log.
  StatusLine(std::FILE* stream, bool shown, Clock clock = std::chrono::steady_clock::now);
  explicit StatusLine(StatusTerminal terminal, Clock clock = std::chrono::steady_clock::now);

  // Starts counting towards `total` rows and draws the line.
  void Start(int64_t total);
  // One more row done; the line is redrawn, at most ten times a second but always for the last.
  void Tick();
  // Erases the line for good: what follows is written as if it had never been there.
  void Erase();

  // The text to write for a log line: the line itself, or, while the status line stands on the
  // log's terminal, the line in its place followed by the status line again.
  std::string AroundLogLine(std::string_view line);

  // A text shown after the counts until it is replaced (empty: none), drawn at once.
  void SetNote(std::string note);

  // A connection is lost and being opened again: until as many EndOutage calls, the line says
  // so in place of the rate, with the seconds since the first began.
  void BeginOutage();
  void EndOutage();
  // Draws the line again, so that an outage's seconds move on.
  void Redraw();

  // Writes a whole line (with its line feed) to a terminal apart from the log, the status line
  // making way for it; false when there is none, or the process is not in its foreground.
  bool WriteApart(std::string_view line);

 private:
  std::string Drawn() const;
  void Draw();
  bool MayWrite() const;

  StatusTerminal terminal_;
  Clock clock_;
  bool active_ = false;
  int64_t done_ = 0;
  int64_t total_ = 0;
  std::chrono::steady_clock::time_point start_{};
  std::chrono::steady_clock::time_point lastDraw_{};
  std::string note_;
  int outages_ = 0;
  std::chrono::steady_clock::time_point outageStart_{};
  std::recursive_mutex mutex_;
};

// The status line of the run: on standard error when it is a terminal; on the process's
// terminal when standard error goes to a file (VALDRITH_PROGRESS=off keeps it off there);
// nowhere when standard error is a pipe or a socket, whose lines the terminal shows as they are.
StatusLine& StderrStatusLine();

}  // namespace valdrith::platform
