#pragma once

// The client's own caching_sha2_password and sha256_password plugins.

#include <mysql.h>

#include <string>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// The client's own caching_sha2_password and sha256_password, which take the place of the
// client library's. The library's versions send the password as it is over any TLS, and
// without TLS encrypt it to whatever RSA key the server hands over. These send the password
// itself only where the session's TLS settings (tls_mode.h) allow it: over TLS whose
// certificate was checked, or without TLS encrypted to the pinned key of
// DB_SERVER_PUBLIC_KEY; anywhere else they stop the login before the password leaves. The
// challenge of caching_sha2_password's fast path, which proves the password without sending
// it, is answered in every mode.
//
// Registers them for the whole process, once; must come before the first connection asks for
// either plugin. Fails when the client library has loaded its own first (LIBMYSQL_PLUGINS).
platform::Status RegisterPasswordPlugins(MYSQL* connection);

}  // namespace valdrith::db::mysql
