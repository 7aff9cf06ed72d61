#pragma once

// What a statement's error means for the transaction and the connection.

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// Whether the error means that the connection is gone or is of no more use: the client lost
// it, or the server is a cluster node outside the cluster's primary component (1047), which
// refuses every statement until it rejoins, or a server in read-only mode (node_refusal.h).
// Such a connection is opened anew between rows.
bool LosesConnection(unsigned int code);

// Whether the server has ended, or may have ended, the transaction of the statement that
// failed with the error: a deadlock (also a cluster's abort of the transaction in favour of a
// replicated write), a lock wait timeout, a failed commit, a lost connection. Nothing more of
// the transaction may be sent after one: a statement after it would run in a new transaction.
bool EndsTransaction(const platform::Error& error);

}  // namespace valdrith::db::mysql
