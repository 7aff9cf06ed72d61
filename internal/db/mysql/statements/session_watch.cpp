// The second connection that looks at a session while its batch waits.

#include "internal/db/mysql/statements/session_watch.h"

#include <fmt/format.h>
#include <errmsg.h>
#include <mysqld_error.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <cstring>
#include <string>
#include <string_view>

// The client library's read-ahead buffer and TLS session, from its own installed headers.
#include <ma_pvio.h>
#undef MARIADB_TLS
#include <ma_tls.h>

namespace valdrith::db::mysql {

SessionWatch::~SessionWatch() {
  if (watcher_ != nullptr) mysql_close(watcher_);
}

namespace {

// How long after a failed open the watching connection is tried again.
constexpr std::chrono::seconds kReopenPause{10};

}  // namespace

std::optional<std::vector<std::optional<std::string>>> SessionWatch::FirstRow(
    const std::string& query) {
  const std::lock_guard<std::mutex> hold(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (watcher_ == nullptr && open_ && (!openFailed_ || now - *openFailed_ >= kReopenPause)) {
    watcher_ = open_();
    if (watcher_ == nullptr) openFailed_ = now;
  }
  if (watcher_ == nullptr) return std::nullopt;
  if (mysql_real_query(watcher_, query.data(), query.size()) != 0) {
    if (mysql_errno(watcher_) == ER_QUERY_INTERRUPTED) return std::nullopt;
    // Opened again the next time it is needed.
    mysql_close(watcher_);
    watcher_ = nullptr;
    return std::nullopt;
  }
  MYSQL_RES* result = mysql_store_result(watcher_);
  if (result == nullptr) return std::nullopt;
  std::optional<std::vector<std::optional<std::string>>> values;
  if (MYSQL_ROW row = mysql_fetch_row(result)) {
    values.emplace();
    for (unsigned int i = 0; i < mysql_num_fields(result); ++i) {
      values->push_back(row[i] == nullptr ? std::nullopt : std::optional<std::string>(row[i]));
    }
  }
  mysql_free_result(result);
  return values;
}

std::optional<bool> SessionWatch::Idle(unsigned long sessionId) {
  const auto row = FirstRow(fmt::format(
      "SELECT COMMAND, INFO IS NULL FROM information_schema.PROCESSLIST WHERE ID = {}", sessionId));
  if (!row || row->size() != 2 || !(*row)[0]) return std::nullopt;
  const std::string_view command = *(*row)[0];
  const bool noStatement = (*row)[1] == "1";
  return noStatement && (command == "Sleep" || command == "Killed");
}

std::optional<std::string> SessionWatch::State(unsigned long sessionId) {
  const auto row = FirstRow(fmt::format(
      "SELECT STATE FROM information_schema.PROCESSLIST WHERE ID = {}", sessionId));
  if (!row || row->size() != 1 || !(*row)[0] || (*row)[0]->empty()) return std::nullopt;
  return (*row)[0];
}

bool PacketArrives(MYSQL* connection, std::chrono::milliseconds wait) {
  const MARIADB_PVIO* pvio = connection->net.pvio;
  if (pvio == nullptr) return true;  // the client library reports the lost connection itself
  if (pvio->cache != nullptr && pvio->cache + pvio->cache_size > pvio->cache_pos) return true;
  // The TLS session is an OpenSSL one only when the library says so.
  const char* tlsLibrary = nullptr;
  if (pvio->ctls != nullptr &&
      mariadb_get_infov(connection, MARIADB_TLS_LIBRARY, &tlsLibrary) == 0 &&
      tlsLibrary != nullptr && std::string_view(tlsLibrary).starts_with("OpenSSL")) {
    const auto* tls = static_cast<const MARIADB_TLS*>(pvio->ctls);
    if (tls->ssl != nullptr && SSL_has_pending(static_cast<const SSL*>(tls->ssl)) != 0) return true;
  }
  const my_socket socket = mysql_get_socket(connection);
  if (socket == MARIADB_INVALID_SOCKET) return true;
  pollfd polled{socket, POLLIN, 0};
  const int ready = poll(&polled, 1, static_cast<int>(wait.count()));
  // A failed poll says nothing about the socket: the client library's read finds out.
  return ready != 0;
}

void EndAnnouncedResults(MYSQL* connection) {
  connection->server_status &= ~SERVER_MORE_RESULTS_EXIST;
  connection->status = MYSQL_STATUS_READY;
}

platform::Error GivenUpError(std::chrono::seconds waited) {
  return platform::Error(
      fmt::format("Error {} (HY000): no result for {} s from a session that cannot be seen; "
                  "the connection is given up",
                  CR_SERVER_LOST, waited.count()),
      CR_SERVER_LOST);
}

platform::Error InterruptedError() {
  return platform::Error("Error 1317 (70100): Query execution was interrupted", ER_QUERY_INTERRUPTED);
}

}  // namespace valdrith::db::mysql
