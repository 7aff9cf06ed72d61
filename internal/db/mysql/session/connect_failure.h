#pragma once

// The reason that a failed connect gives.

#include <mysql.h>

#include "internal/db/mysql/session/settings.h"
#include "internal/db/mysql/secure/tls_mode.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// The reason that a failed mysql_real_connect to `address` gives: a refusal of the TLS
// settings or of this client's authentication plugins when there was one, else the client's
// error. A failure to reach the server names the host and port ("127.0.0.1:3307: Error 2002
// …"), since the client's own text names the host alone; an access denied to a mode without TLS
// by a server that offers TLS says that the server may require it.
// Whether a failed connect's client error means that the address took no connection, so that
// the host's next address may be tried.
bool Unreached(unsigned int code);

platform::Error ConnectFailure(MYSQL* connection, const Address& address, const TlsSettings& tls);

// The reason that a failed check of the certificate (TlsSettings::CheckPeer) on `address`
// gives: a server that could not be reached or hung up is named with its port, as above.
platform::Error PeerCheckFailed(const Address& address, platform::Error error);

}  // namespace valdrith::db::mysql
