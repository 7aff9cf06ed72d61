#pragma once

// Reads on a cluster's node that wait for what the cluster committed.

#include <mysql.h>

#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// On a node of a Galera cluster, makes the session's reads wait until the node has applied
// every write that the cluster committed before them (wsrep_sync_wait), so that a node lagging
// behind never shows the rows of a run as not stored yet. A server without replication (no
// wsrep_on variable, or wsrep_on off) is left as it is.
platform::Status ReadWhatTheClusterCommitted(MYSQL* connection);

}  // namespace valdrith::db::mysql
