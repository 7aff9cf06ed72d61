// The wait for a server's answer, through the client library's non-blocking calls and poll.

#include "internal/db/mysql/statements/answer_wait.h"

#include <errmsg.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace valdrith::db::mysql {

namespace {

using Clock = std::chrono::steady_clock;

// How long the socket may stay quiet before the session is looked at, and the longest gap
// between two looks.
constexpr std::chrono::milliseconds kFirstLook{50};
constexpr std::chrono::milliseconds kLongestGap{1000};
// The connection's read timeout (as set at connect).
constexpr std::chrono::seconds kLongestWait{300};

short PollEvents(int status) {
  short events = 0;
  if ((status & MYSQL_WAIT_READ) != 0) events |= POLLIN;
  if ((status & MYSQL_WAIT_WRITE) != 0) events |= POLLOUT;
  if ((status & MYSQL_WAIT_EXCEPT) != 0) events |= POLLPRI;
  return events;
}

int WaitEvents(short revents) {
  int events = 0;
  if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) events |= MYSQL_WAIT_READ;
  if ((revents & (POLLOUT | POLLHUP | POLLERR)) != 0) events |= MYSQL_WAIT_WRITE;
  if ((revents & POLLPRI) != 0) events |= MYSQL_WAIT_EXCEPT;
  return events;
}

}  // namespace

platform::Error GivenUpError(std::string_view why) {
  return platform::Error(
      fmt::format("Error {} (HY000): {}; the connection is given up", CR_SERVER_LOST, why),
      CR_SERVER_LOST);
}

int AnswerWait::GiveUp(platform::Error why) {
  givenUp_ = std::move(why);
  const my_socket socket = mysql_get_socket(connection_);
  if (socket != MARIADB_INVALID_SOCKET) shutdown(socket, SHUT_RDWR);
  // The library's read then finds the connection closed.
  return MYSQL_WAIT_READ;
}

int AnswerWait::Await(int status) {
  if (givenUp_) return MYSQL_WAIT_READ;
  const my_socket socket = mysql_get_socket(connection_);
  if (socket == MARIADB_INVALID_SOCKET) return status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE);
  const auto longest = Clock::now() + kLongestWait;
  std::optional<Clock::time_point> idleSince;
  std::optional<Clock::time_point> unseenSince;
  std::chrono::milliseconds gap = kFirstLook;
  for (;;) {
    pollfd polled{socket, PollEvents(status), 0};
    const int ready = poll(&polled, 1, static_cast<int>(gap.count()));
    if (ready > 0) return WaitEvents(polled.revents);
    if (ready < 0 && errno != EINTR) return status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE);
    const auto now = Clock::now();
    if (now >= longest) {
      if ((status & MYSQL_WAIT_TIMEOUT) != 0) return MYSQL_WAIT_TIMEOUT;
      return GiveUp(GivenUpError(fmt::format("no answer for {} s", kLongestWait.count())));
    }
    const std::optional<bool> idle = watch_.Idle(mysql_thread_id(connection_));
    if (!idle) {
      idleSince.reset();
      if (!unseenSince) unseenSince = now;
      if (blindGivesUp_ && now - *unseenSince >= kLongestBlindWait) {
        return GiveUp(GivenUpError(fmt::format(
            "no result for {} s from a session that cannot be seen", kLongestBlindWait.count())));
      }
      gap = std::min(gap * 2, kLongestGap);
      continue;
    }
    unseenSince.reset();
    if (!*idle) {
      idleSince.reset();
      gap = std::min(gap * 2, kLongestGap);
      continue;
    }
    if (!idleSince) idleSince = now;
    if (now - *idleSince >= kLongestIdleWait) {
      return GiveUp(GivenUpError(fmt::format(
          "no answer while the server showed the session idle for {} s", kLongestIdleWait.count())));
    }
    // Whatever the server wrote before it went idle is on its way: looked at again soon.
    gap = std::min(gap * 2, kLongestGap);
  }
}

}  // namespace valdrith::db::mysql
