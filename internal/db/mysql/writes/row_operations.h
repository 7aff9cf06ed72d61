#pragma once

// A row's writes as operations of a write script: the copies of its stored item and of its
// source spells, the upserts of their new values, and the check that its transaction is open.

#include <mysql.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "internal/db/mysql/records/db_item.h"
#include "internal/db/mysql/records/db_spell.h"
#include "internal/db/mysql/writes/row_copy.h"
#include "internal/db/mysql/writes/write_script.h"

namespace valdrith::db::mysql {

// The item (item_writes.cpp).
std::unique_ptr<Operation> CopyItemOperation(std::string_view sourceTable,
                                             std::string_view destTable, int64_t itemEntry,
                                             int64_t newEntry);
std::unique_ptr<Operation> WriteItemOperation(std::string_view table, const DbItem& item);

// The spells (spell_writes.cpp).
std::unique_ptr<Operation> CopySpellOperation(std::string_view sourceTable,
                                              std::string_view destTable, int64_t spellId,
                                              int64_t newId);
std::unique_ptr<Operation> WriteSpellOperation(std::string_view table, const DbSpell& spell);
// The copy, except that a copy that finds the new ID stored already is no failure, and logs
// nothing; `existing` says how its statement meets the stored row (row_copy.h).
std::unique_ptr<Operation> CopySpellKeepingExistingOperation(std::string_view sourceTable,
                                                             std::string_view destTable,
                                                             int64_t spellId, int64_t newId,
                                                             ExistingCopy existing);

// An operation that fails when the server no longer holds a transaction open on the session
// (transaction_check.cpp): `inTheBatch`, a statement that the server runs in the batch, which
// it ends there; otherwise, once the operations before it have their results, as
// `inTransaction` says.
std::unique_ptr<Operation> TransactionOpenCheck(std::function<bool()> inTransaction,
                                                bool inTheBatch);

// Whether the server can check in a batch that a transaction is open (MariaDB 10.3 on).
bool ChecksTransactionInTheBatch(MYSQL* connection);

}  // namespace valdrith::db::mysql
