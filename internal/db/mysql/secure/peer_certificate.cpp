// The verifying modes' own check of the server's certificate, over a TLS handshake of this
// client's own.

#include "internal/db/mysql/secure/peer_certificate.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <array>
#include <cerrno>

#include "internal/platform/text.h"

namespace valdrith::db::mysql {

namespace {

// Runs a TLS handshake that accepts whatever certificate comes, then judges it in order: present,
// chain, name, with the first failure deciding the PeerCheckFailure. LoadTrustedCas must run
// first, because its context carries both the CAs and the verify mode that CheckPeerCertificate
// relies on. Failed OpenSSL calls leave their cause in the thread's error queue, which is emptied
// here so that no stale entry explains a later failure.
std::string OpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "the server ended the handshake";
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  return text.data();
}

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

bool IsIpAddress(const std::string& name) {
  std::array<unsigned char, 16> address{};
  return inet_pton(AF_INET, name.c_str(), address.data()) == 1 ||
         inet_pton(AF_INET6, name.c_str(), address.data()) == 1;
}

bool Names(X509* certificate, const std::string& name) {
  // Only 1 is a match: both calls return 0 for a mismatch and negative values for errors, such as
  // a DNS name given to the IP check.
  return X509_check_host(certificate, name.c_str(), name.size(), 0, nullptr) == 1 ||
         X509_check_ip_asc(certificate, name.c_str(), 0) == 1;
}

std::string Fingerprint(X509* certificate) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // An empty result marks a failed digest, which CheckPeerCertificate turns into a refusal.
  if (X509_digest(certificate, EVP_sha1(), digest.data(), &size) != 1) return {};
  std::string hex;
  // Two digits per byte keep leading zeros, so 0x0A gives "0A" and the 20 bytes of SHA-1 give 40
  // characters.
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02X}", digest[i]);
  return hex;
}

}  // namespace

platform::Result<TrustedCas> LoadTrustedCas(const std::string& caFile) {
  TrustedCas cas(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!cas) return platform::Fail("TLS cannot be set up: " + OpenSslReason());
  // Zeroed so that a nonzero value after a failed load means the file could not be read, and zero
  // that its content was unusable.
  errno = 0;
  if (SSL_CTX_load_verify_locations(cas.get(), caFile.c_str(), nullptr) != 1) {
    ERR_clear_error();
    if (errno != 0) return platform::Fail(platform::SystemError("open", caFile, errno));
    return platform::Fail("DB_SSL_CA " + caFile + " holds no PEM certificate");
  }
  // The chain is judged after the handshake, so that a refusal can say what failed.
  SSL_CTX_set_verify(cas.get(), SSL_VERIFY_NONE, nullptr);
  return cas;
}

std::expected<std::string, PeerCheckFailure> CheckPeerCertificate(
    Socket& socket, const TrustedCas& cas, const std::optional<std::string>& name) {
  using What = PeerCheckFailure::What;
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(cas.get()));
  // SSL_set_fd does not take over the descriptor; the caller's Socket still closes it.
  if (!ssl || SSL_set_fd(ssl.get(), socket.Fd()) != 1) {
    return std::unexpected(PeerCheckFailure{What::kHandshake, OpenSslReason()});
  }
  // Server name indication carries DNS names only, so an IP address is left out here and is still
  // compared in Names.
  if (name && !IsIpAddress(*name)) SSL_set_tlsext_host_name(ssl.get(), name->c_str());
  if (SSL_connect(ssl.get()) != 1) {
    return std::unexpected(PeerCheckFailure{What::kHandshake, OpenSslReason()});
  }
  std::unique_ptr<X509, X509Free> certificate(SSL_get1_peer_certificate(ssl.get()));
  const long verified = SSL_get_verify_result(ssl.get());
  // A close that the server hears at once; it is never waited for.
  SSL_shutdown(ssl.get());
  // Must come before the chain's result, since OpenSSL reports X509_V_OK when no certificate was
  // presented.
  if (!certificate) {
    return std::unexpected(PeerCheckFailure{What::kChain, "the server sent no certificate"});
  }
  if (verified != X509_V_OK) {
    return std::unexpected(PeerCheckFailure{What::kChain, X509_verify_cert_error_string(verified)});
  }
  if (name && !Names(certificate.get(), *name)) {
    return std::unexpected(PeerCheckFailure{What::kName, {}});
  }
  std::string fingerprint = Fingerprint(certificate.get());
  if (fingerprint.empty()) {
    return std::unexpected(PeerCheckFailure{What::kHandshake, OpenSslReason()});
  }
  return fingerprint;
}

}  // namespace valdrith::db::mysql
