#pragma once

// What the row pass builds a row's transaction from: the write script and its operations, the
// copies that may find their key taken, and what a statement's error means for the transaction
// and the connection.

#include "internal/db/mysql/statements/node_refusal.h"
#include "internal/db/mysql/statements/transaction_end.h"
#include "internal/db/mysql/writes/row_copy.h"
#include "internal/db/mysql/writes/write_script.h"
