/*
 * Draws a progress line on a terminal and redraws it in place by control sequences. Start makes
 * the line active and Erase ends that; in between, Tick and SetNote write to the stream, while
 * AroundLogLine only returns text for its caller to write. The counts, the note and the time of
 * the last draw are shared under one lock.
 */
#include "internal/platform/status_line.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace valdrith::platform {

namespace {

// Back to the start of the line, and the line cleared from there to its end.
constexpr std::string_view kClearLine = "\r\x1b[K";
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Rate(double rowsPerSecond) {
  return rowsPerSecond < 10 ? fmt::format("{:.1f}", rowsPerSecond)
                            : fmt::format("{:.0f}", rowsPerSecond);
}

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // The status line ends without a line feed, so it could otherwise wait in the stream's buffer.
  std::fflush(stream);
}

}  // namespace

std::string StatusText(int64_t done, int64_t total, double elapsedSeconds) {
  if (done <= 0 || elapsedSeconds <= 0) {
    return fmt::format("[{}/{}] ? rows/s, about ? s left", done, total);
  }
  const double rowsPerSecond = static_cast<double>(done) / elapsedSeconds;
  // The rows left at the average pace so far: 9001 rows at 999 per 0.5 s take 4.505 s, shown as 5.
  const double secondsLeft =
      static_cast<double>(total - done) * elapsedSeconds / static_cast<double>(done);
  return fmt::format("[{}/{}] {} rows/s, about {:.0f} s left", done, total, Rate(rowsPerSecond),
                     std::ceil(secondsLeft));
}

StatusLine::StatusLine(std::FILE* stream, bool shown, Clock clock)
    : stream_(stream), shown_(shown), clock_(std::move(clock)) {}

void StatusLine::Start(int64_t total) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!shown_) return;
  active_ = true;
  done_ = 0;
  total_ = total;
  start_ = clock_();
  Draw();
}

void StatusLine::Tick() {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!active_) return;
  ++done_;
  // The last row is drawn even within the interval, as no later tick would bring the final count
  // up to date.
  if (done_ >= total_ || clock_() - lastDraw_ >= kRedrawInterval) Draw();
}

void StatusLine::Erase() {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!active_) return;
  active_ = false;
  Write(stream_, kClearLine);
}

std::string StatusLine::AroundLogLine(std::string_view line) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!active_) return std::string(line);
  // The returned text redraws the line, so the interval before Tick draws again starts anew.
  lastDraw_ = clock_();
  return fmt::format("{}{}{}", kClearLine, line, Drawn());
}

// A note set while the line is inactive is kept, and the draw in Start shows it.
void StatusLine::SetNote(std::string note) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (note == note_) return;
  note_ = std::move(note);
  if (active_) Draw();
}

// Takes no lock itself: its callers already hold mutex_.
std::string StatusLine::Drawn() const {
  const std::chrono::duration<double> elapsed = clock_() - start_;
  const std::string text = StatusText(done_, total_, elapsed.count());
  return note_.empty() ? fmt::format("\r{}\x1b[K", text)
                       : fmt::format("\r{}; {}\x1b[K", text, note_);
}

void StatusLine::Draw() {
  lastDraw_ = clock_();
  Write(stream_, Drawn());
}

// The terminal check runs once, at the first call, and its answer holds from then on; an unset
// TERM does not count as dumb.
StatusLine& StderrStatusLine() {
  static StatusLine line(stderr, [] {
    const char* term = std::getenv("TERM");
    const bool dumb = term != nullptr && std::string_view(term) == "dumb";
    return isatty(STDERR_FILENO) == 1 && !dumb;
  }());
  return line;
}

}  // namespace valdrith::platform
