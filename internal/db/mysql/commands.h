#pragma once

// What the commands use of the database client beside the handle (connection.h): how many
// connections a run opens, the destinations that cannot roll back, the reads that wait for a
// cluster, the settings in a command's help, the client's errors as the tool shows them, and
// the retry of a statement that lost a deadlock or a lock wait.

#include "internal/db/mysql/reads/read_retry.h"
#include "internal/db/mysql/session/cluster_reads.h"
#include "internal/db/mysql/session/connection_count.h"
#include "internal/db/mysql/session/settings_help.h"
#include "internal/db/mysql/statements/client_error.h"
#include "internal/db/mysql/writes/destination_engines.h"
