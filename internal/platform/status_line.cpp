// The status line of a pass: its texts, and how it is drawn in place on a terminal.
#include "internal/platform/status_line.h"

#include <fmt/format.h>

#include <cmath>
#include <string_view>

#include "internal/platform/status_terminal.h"

namespace valdrith::platform {

namespace {

// Back to the start of the line, and the line cleared from there to its end.
constexpr std::string_view kClearLine = "\r\x1b[K";
// Only Tick waits for this interval; a start, a changed note or an outage draws at once.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Below this many seconds the time left is told in seconds.
constexpr double kSecondsShownUpTo = 120;

// The choice is made before rounding, so 9.96 still takes the first form and reads "10.0", while
// 10.4 reads "10".
std::string Rate(double rowsPerSecond) {
  return rowsPerSecond < 10 ? fmt::format("{:.1f}", rowsPerSecond)
                            : fmt::format("{:.0f}", rowsPerSecond);
}

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

// Rounds up at each scale, so 0.2 reads "1 s" and 121 reads "3 min"; a negative time, as when more
// rows are done than the total, reads "0 s".
std::string TimeLeftText(double seconds) {
  if (seconds < kSecondsShownUpTo) {
    return fmt::format("{:.0f} s", std::ceil(std::max(seconds, 0.0)));
  }
  // Rounding to whole minutes comes before the split into hours, so 3541 seconds become 60 minutes
  // and read "1 h", never "60 min".
  const auto minutes = static_cast<int64_t>(std::ceil(seconds / 60));
  if (minutes < 60) return fmt::format("{} min", minutes);
  if (minutes % 60 == 0) return fmt::format("{} h", minutes / 60);
  return fmt::format("{} h {} min", minutes / 60, minutes % 60);
}

std::string StatusText(int64_t done, int64_t total, double elapsedSeconds) {
  // Without a finished row or elapsed time there is no rate, and the divisions below would be by
  // zero.
  if (done <= 0 || elapsedSeconds <= 0) {
    return fmt::format("[{}/{}] ? rows/s, about ? s left", done, total);
  }
  const double rowsPerSecond = static_cast<double>(done) / elapsedSeconds;
  // The remaining rows at the average pace so far: 20 of 50 done in 10 s gives 2.0 rows/s and 30 *
  // 10 / 20 = 15 s left.
  const double secondsLeft =
      static_cast<double>(total - done) * elapsedSeconds / static_cast<double>(done);
  return fmt::format("[{}/{}] {} rows/s, about {} left", done, total, Rate(rowsPerSecond),
                     TimeLeftText(secondsLeft));
}

std::string OutageText(int64_t done, int64_t total, double outageSeconds) {
  // Only full seconds count: the format alone would round 1.7 up to 2.
  return fmt::format("[{}/{}] connection lost; connecting again ({:.0f} s)", done, total,
                     std::floor(std::max(outageSeconds, 0.0)));
}

StatusLine::StatusLine(std::FILE* stream, bool shown, Clock clock)
    : StatusLine(StatusTerminal{.stream = shown ? stream : nullptr}, std::move(clock)) {}

StatusLine::StatusLine(StatusTerminal terminal, Clock clock)
    : terminal_(std::move(terminal)), clock_(std::move(clock)) {}

// The foreground is asked about at every write, since it can change while the line is active.
bool StatusLine::MayWrite() const {
  return terminal_.stream != nullptr && (!terminal_.apartFromLog || terminal_.inForeground());
}

void StatusLine::Start(int64_t total) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  // With no stream the line never becomes active, so the later calls draw nothing.
  if (terminal_.stream == nullptr) return;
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
  // The last row is drawn even within the interval, or the line could stay short of the total.
  if (done_ >= total_ || clock_() - lastDraw_ >= kRedrawInterval) Draw();
}

void StatusLine::Erase() {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!active_) return;
  // Cleared even when nothing may be written, so that later log lines don't bring the line back;
  // only Start does.
  active_ = false;
  if (MayWrite()) Write(terminal_.stream, kClearLine);
}

std::string StatusLine::AroundLogLine(std::string_view line) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!active_ || terminal_.apartFromLog) return std::string(line);
  // The returned text includes the status line, so it counts as a draw and the next Tick waits its
  // interval.
  lastDraw_ = clock_();
  return fmt::format("{}{}{}", kClearLine, line, Drawn());
}

bool StatusLine::WriteApart(std::string_view line) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!terminal_.apartFromLog || !MayWrite()) return false;
  Write(terminal_.stream, active_ ? fmt::format("{}{}{}", kClearLine, line, Drawn())
                                  : std::string(line));
  return true;
}

void StatusLine::SetNote(std::string note) {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (note == note_) return;
  note_ = std::move(note);
  if (active_) Draw();
}

void StatusLine::BeginOutage() {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  // Outages may overlap: the seconds run from the first one, and the rate returns when the last
  // has ended.
  if (outages_++ == 0) outageStart_ = clock_();
  if (active_) Draw();
}

void StatusLine::EndOutage() {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (outages_ == 0) return;
  --outages_;
  if (active_) Draw();
}

void StatusLine::Redraw() {
  const std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (active_) Draw();
}

// Callers hold mutex_. Clearing after the text removes the tail of a longer earlier one.
std::string StatusLine::Drawn() const {
  const auto now = clock_();
  const std::string text =
      outages_ > 0
          ? OutageText(done_, total_, std::chrono::duration<double>(now - outageStart_).count())
          : StatusText(done_, total_, std::chrono::duration<double>(now - start_).count());
  return note_.empty() ? fmt::format("\r{}\x1b[K", text)
                       : fmt::format("\r{}; {}\x1b[K", text, note_);
}

void StatusLine::Draw() {
  lastDraw_ = clock_();
  if (MayWrite()) Write(terminal_.stream, Drawn());
}

StatusLine& StderrStatusLine() {
  static StatusLine line(ChooseStatusTerminal());
  return line;
}

}  // namespace valdrith::platform
