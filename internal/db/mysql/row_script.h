#pragma once

// What the row pass builds a row's transaction from: the write script and its operations, the
// copies that may find their key taken, what a statement's error means for the transaction and
// the connection, and the settling of a commit whose answer was lost after a reconnect.

#include "internal/db/mysql/statements/node_refusal.h"
#include "internal/db/mysql/commit_settling.h"
#include "internal/db/mysql/reconnect.h"
#include "internal/db/mysql/statements/client_error.h"
#include "internal/db/mysql/statements/transaction_end.h"
#include "internal/db/mysql/writes/row_copy.h"
#include "internal/db/mysql/writes/write_script.h"
