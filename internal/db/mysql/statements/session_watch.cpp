// The second connection that looks at a session while its batch waits.

#include "internal/db/mysql/statements/session_watch.h"

#include <fmt/format.h>
#include <mysqld_error.h>

#include <string>
#include <string_view>

namespace valdrith::db::mysql {

SessionLook::~SessionLook() {
  if (idle_ != nullptr) mysql_close(idle_);
}

namespace {

// How long after a failed open the looking connection is tried again.
constexpr std::chrono::seconds kReopenPause{10};

}  // namespace

std::optional<std::vector<std::optional<std::string>>> SessionLook::FirstRow(
    const std::string& query) {
  MYSQL* connection = nullptr;
  bool mayOpen = false;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (inUse_) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    connection = std::exchange(idle_, nullptr);
    mayOpen = connection == nullptr && open_ && (!openFailed_ || now - *openFailed_ >= kReopenPause);
    if (connection == nullptr && !mayOpen) return std::nullopt;
    inUse_ = true;
  }
  if (connection == nullptr) connection = open_();
  std::optional<std::vector<std::optional<std::string>>> values;
  bool keep = connection != nullptr;
  if (connection != nullptr && mysql_real_query(connection, query.data(), query.size()) != 0) {
    // Closed, to be opened again the next time, unless a KILL QUERY interrupted the look.
    keep = mysql_errno(connection) == ER_QUERY_INTERRUPTED;
  } else if (connection != nullptr) {
    if (MYSQL_RES* result = mysql_store_result(connection)) {
      if (MYSQL_ROW row = mysql_fetch_row(result)) {
        values.emplace();
        for (unsigned int i = 0; i < mysql_num_fields(result); ++i) {
          values->push_back(row[i] == nullptr ? std::nullopt : std::optional<std::string>(row[i]));
        }
      }
      mysql_free_result(result);
    }
  }
  if (connection != nullptr && !keep) {
    mysql_close(connection);
    connection = nullptr;
  }
  const std::lock_guard<std::mutex> hold(mutex_);
  inUse_ = false;
  idle_ = connection;
  if (mayOpen && connection == nullptr && !keep) openFailed_ = std::chrono::steady_clock::now();
  return values;
}

std::optional<std::string> SessionLook::State(unsigned long sessionId) {
  const auto row = FirstRow(fmt::format(
      "SELECT STATE FROM information_schema.PROCESSLIST WHERE ID = {}", sessionId));
  if (!row || row->size() != 1 || !(*row)[0] || (*row)[0]->empty()) return std::nullopt;
  return (*row)[0];
}

std::optional<bool> SessionWatch::Idle(unsigned long sessionId) {
  const auto row = idle_.FirstRow(fmt::format(
      "SELECT COMMAND, INFO IS NULL FROM information_schema.PROCESSLIST WHERE ID = {}", sessionId));
  if (!row || row->size() != 2 || !(*row)[0]) return std::nullopt;
  const std::string_view command = *(*row)[0];
  const bool noStatement = (*row)[1] == "1";
  return noStatement && (command == "Sleep" || command == "Killed");
}

}  // namespace valdrith::db::mysql
