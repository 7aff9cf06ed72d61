#pragma once

// The status line's note of what a long round trip waits for.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/db/mysql/statements/session_watch.h"

namespace valdrith::db::mysql {

// While a round trip of a session has waited a few seconds for the server, the terminal's
// status line says so, with what the session does as the process list says it, when the
// watching connection can read it: "waiting 6 s on the server: Waiting for table metadata
// lock". The note goes when the round trip ends. Its thread may be in the middle of a look
// when the note goes (a reconnect): it is then left to end by itself, and nothing waits for it.
class WaitNote {
 public:
  WaitNote(std::shared_ptr<SessionLook> look, unsigned long sessionId);
  ~WaitNote();
  WaitNote(const WaitNote&) = delete;
  WaitNote& operator=(const WaitNote&) = delete;

  // One round trip, from its construction to its end.
  class Trip {
   public:
    explicit Trip(WaitNote& note) : note_(note) { note_.Begin(); }
    ~Trip() { note_.End(); }
    Trip(const Trip&) = delete;
    Trip& operator=(const Trip&) = delete;

   private:
    WaitNote& note_;
  };

 private:
  using Clock = std::chrono::steady_clock;
  // What the note and its thread share; the thread keeps it alive until it ends.
  struct Shared {
    std::shared_ptr<SessionLook> look;
    unsigned long sessionId = 0;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::optional<Clock::time_point> since;  // the round trip in flight, if one is
    bool noted = false;
  };
  void Begin();
  void End();
  static void Watch(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace valdrith::db::mysql
