// Why a connect failed, in the words that help the user.

#include "internal/db/mysql/session/connect_failure.h"

#include <errmsg.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "internal/db/mysql/statements/statements.h"

namespace valdrith::db::mysql {

namespace {

// The client's errors for a server whose address took no connection.
constexpr std::array<unsigned int, 2> kUnreached{CR_CONNECTION_ERROR, CR_CONN_HOST_ERROR};
// And those for a server that could not be found or vanished during the greeting, whose text
// names no port either.
constexpr std::array<unsigned int, 2> kLost{CR_UNKNOWN_HOST, CR_SERVER_LOST};
constexpr unsigned int kAccessDenied = 1045;
constexpr unsigned int kInsecureTransport = 3159;  // a server of the other family: TLS required
constexpr unsigned long kServerOffersTls = 2048;    // CLIENT_SSL in the greeting

std::string HostAndPort(const Address& address) {
  if (address.host.find(':') != std::string::npos) {
    return fmt::format("[{}]:{}", address.host, address.port);
  }
  return fmt::format("{}:{}", address.host, address.port);
}

bool ServerOffersTls(MYSQL* connection) {
  unsigned long capabilities = 0;
  return mariadb_get_infov(connection, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) == 0 &&
         (capabilities & kServerOffersTls) != 0;
}

}  // namespace

platform::Error PeerCheckFailed(const Address& address, platform::Error error) {
  const unsigned int code = error.Code();
  if (Unreached(code) || std::ranges::find(kLost, code) != kLost.end()) {
    return platform::Error::Wrap(HostAndPort(address), std::move(error));
  }
  return error;
}

bool Unreached(unsigned int code) { return std::ranges::find(kUnreached, code) != kUnreached.end(); }

platform::Error ConnectFailure(MYSQL* connection, const Address& address, const TlsSettings& tls) {
  if (auto refusal = tls.RefusalOfFailedConnect(connection)) return *refusal;
  platform::Error error = ClientError(connection);
  const unsigned int code = mysql_errno(connection);
  if (Unreached(code) || std::ranges::find(kLost, code) != kLost.end()) {
    return platform::Error::Wrap(HostAndPort(address), std::move(error));
  }
  if (tls.Mode().offerTls) return error;
  const std::string mode(tls.Mode().name);
  if (code == kInsecureTransport) {
    return platform::Error(
        fmt::format("{}; the server requires TLS, which DB_SSL_MODE {} turns down", error.Message(),
                    mode),
        code);
  }
  if (code == kAccessDenied && ServerOffersTls(connection)) {
    return platform::Error(
        fmt::format("{}; the server offers TLS, which DB_SSL_MODE {} turns down, and may require "
                    "it (require_secure_transport, or REQUIRE SSL for the account)",
                    error.Message(), mode),
        code);
  }
  return error;
}

}  // namespace valdrith::db::mysql
