/*
 * Keeps a note on the stderr status line while a round trip is slow. Begin and End mark the trip
 * by setting and clearing since_, and a thread running Watch looks at it about once a second. The
 * mutex keeps the two sides in step, and the destructor stops and joins the thread before it
 * clears a leftover note.
 */
#include "internal/db/mysql/wait_note.h"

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
  const std::lock_guard<std::mutex> hold(mutex_);
  since_ = Clock::now();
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
  while (!stop_) {
    wake_.wait_for(hold, kRenewal);
    // The note comes at the first wake-up past the quiet time: with wake-ups 2.6 s and 3.6 s into
    // a trip, the second writes "waiting 3 s".
    if (stop_ || !since_ || Clock::now() - *since_ < kQuietWait) continue;
    const Clock::time_point since = *since_;
    // Asked without the lock: the round trip may end meanwhile.
    hold.unlock();
    const std::optional<std::string> state = watch_.State(sessionId_);
    hold.lock();
    // An ended trip leaves since_ empty and a newer one has another start; either way this answer
    // is stale and dropped.
    if (since_ != since) continue;
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since);
    platform::StderrStatusLine().SetNote(
        state ? fmt::format("waiting {} s on the server: {}", waited.count(), *state)
              : fmt::format("waiting {} s on the server", waited.count()));
    noted_ = true;
  }
}

}  // namespace valdrith::db::mysql
