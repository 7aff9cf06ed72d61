#pragma once

// The watch: a second connection that looks at a session in the process list.

#include <mysql.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// A second connection of the same account, opened the first time it is needed, that looks at
// the tool's own session in the server's process list (an account sees its own sessions
// without any privilege). A look that a KILL QUERY interrupts sees nothing, and the connection
// stays; one that fails otherwise closes it, to be opened again at a later look. Safe to ask
// from two threads.
class SessionWatch {
 public:
  // Opens the watching connection, or gives nullptr when it cannot.
  using Opener = std::function<MYSQL*()>;

  explicit SessionWatch(Opener open) : open_(std::move(open)) {}
  ~SessionWatch();
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;

  // Whether the session is idle: waiting for its next command (or killed with no statement
  // left running). nullopt when that cannot be seen: no watching connection, no such session.
  std::optional<bool> Idle(unsigned long sessionId);

  // What the session is doing, as the process list's STATE says ("Waiting for table metadata
  // lock"), or nullopt when that cannot be seen or says nothing.
  std::optional<std::string> State(unsigned long sessionId);

 private:
  // The first row of `query` on the watching connection, opened if need be; nullopt when it
  // cannot be had.
  std::optional<std::vector<std::optional<std::string>>> FirstRow(const std::string& query);

  Opener open_;
  MYSQL* watcher_ = nullptr;
  std::mutex mutex_;  // Idle and State may be asked from two threads
  // When opening the watching connection last failed: it is not tried again at every look
  // (an account allowed one connection only refuses it every time).
  std::optional<std::chrono::steady_clock::time_point> openFailed_;
};

// Whether the server's next packet on the connection has begun to arrive within `wait`: bytes
// that the client library or its TLS layer have read ahead already, or bytes on the socket.
bool PacketArrives(MYSQL* connection, std::chrono::milliseconds wait);

// After the server has announced another result of a batch and then gone idle without sending
// it: puts the client's state back to "ready for the next command", so that the next statement
// is sent and answered as usual on the same connection.
void EndAnnouncedResults(MYSQL* connection);

// The server's error for a statement that a KILL QUERY interrupted.
platform::Error InterruptedError();

// The error of a batch whose next result was overdue for `waited` while its session could not
// be seen: the connection is given up, as if lost.
platform::Error GivenUpError(std::chrono::seconds waited);

}  // namespace valdrith::db::mysql
