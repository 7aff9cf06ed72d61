#pragma once

// The status line's note of what a long round trip waits for.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/db/mysql/statements/session_watch.h"

namespace valdrith::db::mysql {

// While a round trip of a session has waited a few seconds for the server, the terminal's
// status line says so, with what the session does as the process list says it, when the
// watching connection can read it: "waiting 6 s on the server: Waiting for table metadata
// lock". The note goes when the round trip ends.
class WaitNote {
 public:
  WaitNote(SessionWatch& watch, unsigned long sessionId);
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
  void Begin();
  void End();
  void Watch();

  SessionWatch& watch_;
  unsigned long sessionId_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::optional<Clock::time_point> since_;  // the round trip in flight, if one is
  bool noted_ = false;
  std::thread thread_;
};

}  // namespace valdrith::db::mysql
