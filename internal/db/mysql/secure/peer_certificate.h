#pragma once

// The verifying modes' check of the server's certificate, made by this client itself over a
// TLS handshake of its own, so that it holds whatever the client library found at run time
// checks: the chain against the CA file, and for VERIFY_IDENTITY the host's name. The client
// library's own connection is then pinned to the certificate checked here.

#include <openssl/ssl.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/db/mysql/secure/tls_request.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// The CA certificates of a CA file, loaded once for every connection of a run.
using TrustedCas = std::shared_ptr<SSL_CTX>;

// Loads the CA file; fails when it cannot be read or holds no certificate.
platform::Result<TrustedCas> LoadTrustedCas(const std::string& caFile);

// The refusals of the check, each naming what failed.
struct PeerCheckFailure {
  enum class What { kHandshake, kChain, kName } what;
  std::string detail;  // the handshake's or the chain's reason
};

// Runs the TLS handshake on `socket` (after RequestTls) and checks the server's certificate:
// that it chains to one of `cas`, and, when `name` is given, that it names it (a DNS name, or
// an IP address). Gives the certificate's SHA-1 fingerprint in hexadecimal, the one form that
// every client library version takes for pinning (MARIADB_OPT_TLS_PEER_FP).
std::expected<std::string, PeerCheckFailure> CheckPeerCertificate(
    Socket& socket, const TrustedCas& cas, const std::optional<std::string>& name);

}  // namespace valdrith::db::mysql
