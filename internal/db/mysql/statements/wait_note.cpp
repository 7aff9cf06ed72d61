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

WaitNote::WaitNote(std::shared_ptr<SessionLook> look, unsigned long sessionId)
    : shared_(std::make_shared<Shared>()) {
  shared_->look = std::move(look);
  shared_->sessionId = sessionId;
  std::thread([shared = shared_] { Watch(shared); }).detach();
}

WaitNote::~WaitNote() {
  const std::lock_guard<std::mutex> hold(shared_->mutex);
  shared_->stop = true;
  shared_->wake.notify_all();
  if (shared_->noted) platform::StderrStatusLine().SetNote("");
  shared_->noted = false;
}

void WaitNote::Begin() {
  {
    const std::lock_guard<std::mutex> hold(shared_->mutex);
    shared_->since = Clock::now();
  }
  shared_->wake.notify_one();
}

void WaitNote::End() {
  const std::lock_guard<std::mutex> hold(shared_->mutex);
  shared_->since.reset();
  if (shared_->noted) {
    shared_->noted = false;
    platform::StderrStatusLine().SetNote("");
  }
}

void WaitNote::Watch(const std::shared_ptr<Shared>& shared) {
  std::unique_lock<std::mutex> hold(shared->mutex);
  std::optional<Clock::time_point> lastNote;
  while (!shared->stop) {
    if (!shared->since) {
      shared->wake.wait(hold, [&] { return shared->stop || shared->since.has_value(); });
      continue;
    }
    const Clock::time_point since = *shared->since;
    // The first note once the round trip has waited long enough, then a new one each second.
    const Clock::time_point due =
        lastNote && *lastNote > since ? *lastNote + kRenewal : since + kQuietWait;
    if (shared->wake.wait_until(hold, due, [&] { return shared->stop || shared->since != since; })) {
      continue;
    }
    // Asked without the lock: the round trip may end meanwhile, or the note go.
    hold.unlock();
    const std::optional<std::string> state = shared->look->State(shared->sessionId);
    hold.lock();
    if (shared->stop || shared->since != since) continue;
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since);
    platform::StderrStatusLine().SetNote(
        state ? fmt::format("waiting {} s on the server: {}", waited.count(), *state)
              : fmt::format("waiting {} s on the server", waited.count()));
    shared->noted = true;
    lastNote = Clock::now();
  }
}

}  // namespace valdrith::db::mysql
