// The check of the peer certificate's names.

#include "internal/db/mysql/secure/peer_certificate.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <string_view>

// The session's TLS state is the client library's: its pvio header shows the record that holds
// it (MARIADB_TLS, whose `ssl` is the OpenSSL session) only to a build with TLS, which the
// library is, and its TLS header uses the library's own name for a byte.
using uchar = unsigned char;
#define HAVE_TLS
#include <ma_pvio.h>
#undef HAVE_TLS

namespace valdrith::db::mysql {

bool CertificateNames(MYSQL* connection, const std::string& name) {
  const char* library = nullptr;
  if (mariadb_get_infov(connection, MARIADB_TLS_LIBRARY, &library) != 0 || library == nullptr ||
      !std::string_view(library).starts_with("OpenSSL")) {
    return false;
  }
  MARIADB_PVIO* pvio = connection->net.pvio;
  if (pvio == nullptr || pvio->ctls == nullptr || pvio->ctls->ssl == nullptr) return false;
  SSL* ssl = static_cast<SSL*>(pvio->ctls->ssl);
  if (SSL_get_verify_result(ssl) != X509_V_OK) return false;
  X509* certificate = SSL_get1_peer_certificate(ssl);
  if (certificate == nullptr) return false;
  const bool names = X509_check_host(certificate, name.c_str(), name.size(), 0, nullptr) == 1 ||
                     X509_check_ip_asc(certificate, name.c_str(), 0) == 1;
  X509_free(certificate);
  return names;
}

}  // namespace valdrith::db::mysql
