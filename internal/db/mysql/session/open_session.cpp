// Opening one session on one host: the client's options, the TLS settings, the login and its
// checks, then for a run's own sessions their setup.

#include "internal/db/mysql/session/open_session.h"

#include <chrono>
#include <string>

#include "internal/db/mysql/secure/password_plugins.h"
#include "internal/db/mysql/session/connect_failure.h"
#include "internal/db/mysql/session/name_lookup.h"
#include "internal/db/mysql/session/session_setup.h"

namespace valdrith::db::mysql {

using platform::Fail;
using platform::Result;

namespace {

constexpr unsigned int kConnectTimeoutSeconds = 10;
constexpr unsigned int kReadWriteTimeoutSeconds = 300;
// The client's own packet limit: the largest that a server takes, so that the server's limit
// (read at connect) is the one that counts.
constexpr unsigned long kClientPacketLimit = 1UL << 30;

// Opens a session with the settings at `ip`, one of the addresses of the host, over TCP,
// without reconnecting, and checks its TLS (against the host's name).
Result<MYSQL*> OpenSessionAt(const std::string& ip, const Address& address,
                             const MySqlConfig& config, const Password& password,
                             TlsSettings& tls) {
  MYSQL* connection = mysql_init(nullptr);
  if (connection == nullptr) {
    return platform::Wrapped("error opening database connection",
                             platform::Error("out of memory"));
  }
  // The rows use one connection for the whole run, always over TCP, never silently reopened:
  // a reconnect would lose the temporary tables of a copy in progress.
  const unsigned int protocol = MYSQL_PROTOCOL_TCP;
  const my_bool reconnect = 0;
  mysql_optionsv(connection, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(connection, MYSQL_OPT_RECONNECT, &reconnect);
  mysql_optionsv(connection, MYSQL_OPT_CONNECT_TIMEOUT, &kConnectTimeoutSeconds);
  mysql_optionsv(connection, MYSQL_OPT_READ_TIMEOUT, &kReadWriteTimeoutSeconds);
  mysql_optionsv(connection, MYSQL_OPT_WRITE_TIMEOUT, &kReadWriteTimeoutSeconds);
  mysql_optionsv(connection, MYSQL_OPT_MAX_ALLOWED_PACKET, &kClientPacketLimit);
  mysql_optionsv(connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // The verifying modes check the certificate first, on a connection of their own.
  if (auto checked = tls.CheckPeer(address.host, ip, address.port,
                                   std::chrono::seconds(kConnectTimeoutSeconds));
      !checked) {
    mysql_close(connection);
    return platform::Wrapped("error connecting to database",
                             PeerCheckFailed(address, checked.error()));
  }
  platform::Status applied = tls.Apply(connection);
  if (applied) applied = RegisterPasswordPlugins(connection);
  if (!applied) {
    mysql_close(connection);
    return platform::Wrapped("error opening database connection", applied.error());
  }

  // Connecting contacts the server, which proves the settings.
  const char* database = config.Database.empty() ? nullptr : config.Database.c_str();
  const bool connected =
      mysql_real_connect(connection, ip.c_str(), config.User.c_str(), password.CStr(), database,
                         address.port, nullptr, CLIENT_MULTI_STATEMENTS) != nullptr;
  ForgetPassword(connection);
  if (!connected) {
    platform::Error error = ConnectFailure(connection, address, tls);
    mysql_close(connection);
    return platform::Wrapped("error connecting to database", std::move(error));
  }
  if (auto encrypted = tls.CheckSession(connection); !encrypted) {
    mysql_close(connection);
    return platform::Wrapped("error connecting to database", encrypted.error());
  }
  return connection;
}

}  // namespace

Result<MYSQL*> OpenSession(const Address& address, const MySqlConfig& config,
                           const Password& password, TlsSettings& tls) {
  auto addresses =
      LookUpAddresses(address.host, std::chrono::seconds(kConnectTimeoutSeconds));
  if (!addresses) return platform::Wrapped("error connecting to database", addresses.error());
  Result<MYSQL*> session = Fail("error connecting to database: no address");
  for (const std::string& ip : *addresses) {
    session = OpenSessionAt(ip, address, config, password, tls);
    if (session || !Unreached(session.error().Code())) break;
  }
  return session;
}

Result<MYSQL*> OpenRunSession(const Address& address, const MySqlConfig& config,
                              const Password& password, TlsSettings& tls, bool writable) {
  auto connection = OpenSession(address, config, password, tls);
  if (!connection) return connection;
  if (auto setUp = SetUpSession(*connection, writable); !setUp) {
    mysql_close(*connection);
    return platform::Wrapped("error connecting to database", setUp.error());
  }
  return connection;
}

}  // namespace valdrith::db::mysql
