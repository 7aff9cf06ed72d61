#pragma once

// The setup of a session that has just been opened, at start and at every reconnect.

#include <mysql.h>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// Sets up a session that has just been opened, at start and at every reconnect:
// - autocommit off, so that no statement commits by itself: after the server has ended a
//   row's transaction, a statement sent after it could otherwise store part of the row;
// - a metadata lock wait (a LOCK TABLES or FLUSH TABLES WITH READ LOCK of another session)
//   that ends no later than a row lock wait would, with the same error (1205): the server's
//   own default is a day;
// - a look at the node: a cluster node outside the primary component (wsrep_ready OFF, or
//   1047 to the look itself) fails the set-up as a lost session would (node_refusal.h), and
//   so, when `writable` is asked for, does a server in read-only mode.
// A statement that a KILL QUERY interrupts is sent again, a few times.
platform::Status SetUpSession(MYSQL* connection, bool writable = false);

}  // namespace valdrith::db::mysql
