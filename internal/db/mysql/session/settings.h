#pragma once

// The settings of a run's sessions and where they go: the account, the database, the TLS
// settings and DB_HOST's addresses, and the session opened on one of them.

#include <mysql.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

struct MySqlConfig {
  std::string Host;
  std::string User;
  std::string Password;
  std::string Database;
  // DB_SSL_MODE (unset: PREFERRED) and DB_SSL_CA (empty: none), see tls_mode.h.
  std::optional<std::string> SslMode = std::nullopt;
  std::string SslCa = {};
  // DB_SERVER_PUBLIC_KEY (empty: none), a PEM file of the server's RSA public key.
  std::string ServerPublicKey = {};
};

// Where the server listens.
struct Address {
  std::string host;
  unsigned int port = 3306;
};

// DB_HOST's forms: "host", "host:port", "[v6 address]" or "[v6 address]:port"; empty means
// 127.0.0.1. Without a port, 3306.
platform::Result<Address> ParseHost(std::string_view host);

// A session opened on one of DB_HOST's hosts.
struct OpenedSession {
  MYSQL* connection = nullptr;
  Address address;
};

// The session that a new one replaces: lost on `lostOn` with `loss`.
struct LostSession {
  Address lostOn;
  platform::Error loss;
};

// Opens a new session of the run, on the first of its hosts that answers, with the settings
// and checks of the start; given the session that it replaces (nullptr at start), in the order
// and with the checks of a reconnect after it (node_refusal.h).
using SessionOpener = std::function<platform::Result<OpenedSession>(const LostSession*)>;

// Opens the watching connection (session_watch.h) on the host of the session it watches, or
// gives nullptr.
using WatchOpener = std::function<MYSQL*(const Address&)>;

}  // namespace valdrith::db::mysql
