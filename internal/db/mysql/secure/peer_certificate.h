#pragma once

// Whether the session's peer certificate was checked and names the host.

#include <mysql.h>

#include <string>

namespace valdrith::db::mysql {

// Whether the peer certificate of the session's TLS passed the client library's check against
// the CA file and names `name` (a DNS name, or an IP address), by the rules with which the
// library checks a host itself. False without TLS, and when the library's TLS is not OpenSSL.
bool CertificateNames(MYSQL* connection, const std::string& name);

}  // namespace valdrith::db::mysql
