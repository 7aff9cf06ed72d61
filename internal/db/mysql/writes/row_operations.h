#pragma once

// A row's writes as operations of a write script: the copies of its stored item and of its
// source spells, the upserts of their new values, and the check that its transaction is open.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "internal/db/mysql/records/db_item.h"
#include "internal/db/mysql/records/db_spell.h"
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

// An operation that fails, once the operations before it have their results, when
// `inTransaction` says that the server no longer holds a transaction open on the session
// (transaction_check.cpp).
std::unique_ptr<Operation> TransactionOpenCheck(std::function<bool()> inTransaction);

}  // namespace valdrith::db::mysql
