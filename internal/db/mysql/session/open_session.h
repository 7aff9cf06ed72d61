#pragma once

// Opening one session on one of DB_HOST's hosts: the client's options, the TLS settings, the
// login and its checks, and for a run's own sessions their setup.

#include <mysql.h>

#include "internal/db/mysql/secure/password.h"
#include "internal/db/mysql/secure/tls_mode.h"
#include "internal/db/mysql/session/settings.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// Opens a session at the first of the host's addresses that can be reached, over TCP, without
// reconnecting, and checks its TLS (against the host's name). The host name must resolve within
// the connect timeout; the client library is then given the address found, so that it looks up
// nothing itself, and the name is kept for checking the certificate.
// The password is `password`'s (the config's own is not read), and the client library's copy
// of it is wiped once the login is over. The verifying modes check the server's certificate
// first, on a connection of their own (TlsSettings::CheckPeer).
platform::Result<MYSQL*> OpenSession(const Address& address, const MySqlConfig& config,
                                     const Password& password, TlsSettings& tls);

// A session of the run on one host, at start and at every reconnect alike: opened and checked
// as above, then set up (session_setup.h); with `writable`, a server in read-only mode is
// refused.
platform::Result<MYSQL*> OpenRunSession(const Address& address, const MySqlConfig& config,
                                        const Password& password, TlsSettings& tls,
                                        bool writable = false);

}  // namespace valdrith::db::mysql
