// The note of what a long round trip waits for.

#include "internal/db/mysql/statements/wait_note.h"

#include <fmt/format.h>

#include <string>

#include "internal/platform/status_line.h"

namespace valdrith::db::mysql {

namespace {

// How long a round trip waits before the note says so, and how often the note is renewed.
constexpr std::chrono::seconds kQuietWait{3};
constexpr std::chrono::seconds kRenewal{1};

}  // namespace

WaitNote::WaitNote(SessionWatch& watch, unsigned long sessionId)
    : watch_(watch), sessionId_(sessionId), thread_([this] { Watch(); }) {}

WaitNote::~WaitNote() {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (noted_) platform::StderrStatusLine().SetNote("");
}

void WaitNote::Begin() {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    since_ = Clock::now();
  }
  wake_.notify_one();
}

void WaitNote::End() {
  const std::lock_guard<std::mutex> hold(mutex_);
  since_.reset();
  if (noted_) {
    noted_ = false;
    platform::StderrStatusLine().SetNote("");
  }
}

void WaitNote::Watch() {
  std::unique_lock<std::mutex> hold(mutex_);
  std::optional<Clock::time_point> lastNote;
  while (!stop_) {
    if (!since_) {
      wake_.wait(hold, [this] { return stop_ || since_.has_value(); });
      continue;
    }
    const Clock::time_point since = *since_;
    // The first note once the round trip has waited long enough, then a new one each second.
    const Clock::time_point due =
        lastNote && *lastNote > since ? *lastNote + kRenewal : since + kQuietWait;
    if (wake_.wait_until(hold, due, [&] { return stop_ || since_ != since; })) continue;
    // Asked without the lock: the round trip may end meanwhile.
    hold.unlock();
    const std::optional<std::string> state = watch_.State(sessionId_);
    hold.lock();
    if (since_ != since) continue;
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since);
    platform::StderrStatusLine().SetNote(
        state ? fmt::format("waiting {} s on the server: {}", waited.count(), *state)
              : fmt::format("waiting {} s on the server", waited.count()));
    noted_ = true;
    lastNote = Clock::now();
  }
}

}  // namespace valdrith::db::mysql
