#pragma once

// Waiting for the server's answer on a connection through the client library's non-blocking
// calls, with the session looked at from the watching connection while nothing arrives.

#include <mysql.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "internal/db/mysql/statements/session_watch.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// How long the server may show the session idle (or killed) while its answer has not come,
// before the connection is given up, and how long nothing may arrive from a session that
// cannot be seen.
inline constexpr std::chrono::seconds kLongestIdleWait{10};
inline constexpr std::chrono::seconds kLongestBlindWait{5};

// Drives one non-blocking call of the client library to its end. An answer that has not come
// is waited for, or the connection is given up: its socket is shut both ways, so that nothing
// that arrives later can be read as the answer to another command, and the call ends with the
// client's error for a lost connection. Given up when the server shows the session idle for
// kLongestIdleWait; where the session cannot be seen and `blindGivesUp`, after
// kLongestBlindWait without a byte; and in any case after the connection's read timeout.
class AnswerWait {
 public:
  AnswerWait(MYSQL* connection, SessionWatch& watch, bool blindGivesUp)
      : connection_(connection), watch_(watch), blindGivesUp_(blindGivesUp) {}

  // `start()` begins the call and `resume(events)` goes on with it; each answers the library's
  // wait status (0 once the call is over).
  template <class Start, class Resume>
  void Run(Start start, Resume resume) {
    int status = start();
    while (status != 0) status = resume(Await(status));
  }

  // The error that gave the connection up, if it was.
  const std::optional<platform::Error>& GivenUp() const { return givenUp_; }

 private:
  // Waits for what `status` asks for; answers the events to resume with.
  int Await(int status);
  // Shuts the socket and notes why; the library's call then ends at once.
  int GiveUp(platform::Error why);

  MYSQL* connection_;
  SessionWatch& watch_;
  bool blindGivesUp_;
  std::optional<platform::Error> givenUp_;
};

// The error of a connection given up, as if lost, saying why.
platform::Error GivenUpError(std::string_view why);

}  // namespace valdrith::db::mysql
