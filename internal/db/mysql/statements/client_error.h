#pragma once

// The client library's errors as the tool shows them.

#include <mysql.h>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// "Error <errno> (<sqlstate>): <message>" of the connection or of a statement.
platform::Error ClientError(MYSQL* connection);
platform::Error ClientError(MYSQL_STMT* statement);

// The client's error for a connection that is gone.
platform::Error GoneError();

}  // namespace valdrith::db::mysql
