#pragma once

// A server that takes logins but cannot take the run's writes: a cluster node outside the
// primary component (1047, or wsrep_ready OFF at connect) or a server in read-only mode (1290
// naming the read-only option). Its session counts as lost: the run goes on at the next host
// of DB_HOST, and no row fails for it.

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// The error number, of this client's own, that a server's 1290 takes when it names the
// read-only option (1290 alone is any option that prevents a statement): kept apart so that
// it counts as a lost session.
inline constexpr unsigned int kReadOnlyRefusal = 100000 + 1290;

// The error as it stands, or, for a 1290 of a server in read-only mode, the same message under
// kReadOnlyRefusal.
platform::Error AsNodeRefusal(platform::Error error);

// Whether a session lost with this error was lost to its node refusing the run rather than to
// the network: the next host is then tried first.
bool RefusedByNode(const platform::Error& loss);

// "the node is not ready for statements (wsrep_ready is OFF)", counted as a lost session (1047).
platform::Error NotReadyError();
// "the server is in read-only mode (@@read_only is ON)", under kReadOnlyRefusal.
platform::Error ReadOnlyError();

// Whether a session that replaces one lost with `loss` must be able to write past read-only
// mode: a node that refused the run's writes for it is not taken back while it stays so.
bool NeedsWritable(const platform::Error& loss);

}  // namespace valdrith::db::mysql
