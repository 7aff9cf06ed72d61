// The rows in flight on a run's connections, and how a hurried stop ends them.
#include "internal/pass/in_flight_rows.h"

#include <sys/socket.h>

#include <vector>

#include "internal/platform/error.h"

namespace valdrith::pass {

namespace {
constexpr std::string_view kStoppedBeforeCommit = "the run was stopped before its commit";
}  // namespace

void InFlightRows::Enter(db::mysql::MySqlDb& connection) {
  const int socket = static_cast<int>(mysql_get_socket(connection.Connection()));
  std::function<void()> interrupt = connection.StatementInterrupter();
  const std::lock_guard lock(mutex_);
  rows_[&connection] =
      Row{.socket = socket, .committing = false, .interrupt = std::move(interrupt)};
  // A row that begins after the cut meets it too.
  if (cut_ && socket >= 0) shutdown(socket, SHUT_RDWR);
}

void InFlightRows::Leave(db::mysql::MySqlDb& connection) {
  const std::lock_guard lock(mutex_);
  rows_.erase(&connection);
}

std::unique_ptr<db::mysql::Operation> InFlightRows::CommitGate(db::mysql::MySqlDb& connection) {
  return db::mysql::CheckAfterEarlierResults([this, &connection]() -> platform::Status {
    const std::lock_guard lock(mutex_);
    if (cut_) return platform::Fail(std::string(kStoppedBeforeCommit));
    if (auto row = rows_.find(&connection); row != rows_.end()) row->second.committing = true;
    return {};
  });
}

void InFlightRows::CutAll() {
  std::vector<std::function<void()>> interrupts;
  {
    const std::lock_guard lock(mutex_);
    cut_ = true;
    for (const auto& [connection, row] : rows_) {
      // The socket is only shut, never closed: the row's own thread still owns it, and its
      // statements now fail as on a lost connection.
      if (!row.committing && row.socket >= 0) shutdown(row.socket, SHUT_RDWR);
      // Cut, a row whose commit was sent would leave its fate to be settled; interrupted, the
      // server tells it.
      if (row.committing && row.interrupt) interrupts.push_back(row.interrupt);
    }
  }
  for (const auto& interrupt : interrupts) interrupt();
}

InFlightRows& RunInFlight() {
  static InFlightRows rows;
  return rows;
}

}  // namespace valdrith::pass
