#pragma once

// The watch: a second connection that looks at a session in the process list.

#include <mysql.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// One connection of the same account that looks at the tool's own sessions in the server's
// process list (an account sees its own sessions without any privilege), opened the first time
// it is needed. A look that a KILL QUERY interrupts sees nothing, and the connection stays; one
// that fails otherwise closes it, to be opened again at a later look. No lock is held while it
// opens or queries: a look asked while another is under way sees nothing.
class SessionLook {
 public:
  // Opens the looking connection, or gives nullptr when it cannot.
  using Opener = std::function<MYSQL*()>;

  explicit SessionLook(Opener open) : open_(std::move(open)) {}
  ~SessionLook();
  SessionLook(const SessionLook&) = delete;
  SessionLook& operator=(const SessionLook&) = delete;

  // The first row of `query`; nullopt when it cannot be had.
  std::optional<std::vector<std::optional<std::string>>> FirstRow(const std::string& query);

  // What the session is doing, as the process list's STATE says ("Waiting for table metadata
  // lock"), or nullopt when that cannot be seen or says nothing.
  std::optional<std::string> State(unsigned long sessionId);

 private:
  Opener open_;
  std::mutex mutex_;          // guards the two members below, never held over a call out
  MYSQL* idle_ = nullptr;     // the connection while no look uses it
  bool inUse_ = false;        // a look has it (or is opening it)
  // When opening the connection last failed: it is not tried again at every look (an account
  // allowed one connection only refuses it every time).
  std::optional<std::chrono::steady_clock::time_point> openFailed_;
};

// The looks of one session's watch: whether the session is idle, asked by the thread that
// waits on it, and what it does, asked by the status line's thread; each has a connection of
// its own, so that neither waits behind the other.
class SessionWatch {
 public:
  using Opener = SessionLook::Opener;

  explicit SessionWatch(Opener open)
      : idle_(open), state_(std::make_shared<SessionLook>(std::move(open))) {}
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;

  // Whether the session is idle: waiting for its next command (or killed with no statement
  // left running). nullopt when that cannot be seen: no watching connection, no such session.
  std::optional<bool> Idle(unsigned long sessionId);

  // The looks of the session's state, shared with whoever outlives this watch.
  std::shared_ptr<SessionLook> StateLook() const { return state_; }

 private:
  SessionLook idle_;
  std::shared_ptr<SessionLook> state_;
};

}  // namespace valdrith::db::mysql
