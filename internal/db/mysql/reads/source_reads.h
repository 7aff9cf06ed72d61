#pragma once

// The stored items and spells of many list rows, read ahead of the rows in a few statements,
// which GetItem and GetSpell then answer from.

#include <cstddef>
#include <cstdint>
#include <map>

#include "internal/db/mysql/records/db_item.h"
#include "internal/db/mysql/records/db_spell.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// How many keys one read ahead binds: the stored items of 64 rows (each row's merge may look
// up two entries) or the spells of 64 rows (three slots each) go in one statement.
inline constexpr size_t kItemKeysPerRead = 128;
inline constexpr size_t kSpellKeysPerRead = 192;

// What the reads found, by key. A key that was read without a row stored under it has the
// error a read of it alone gives ("sql: no rows in result set"); a key that was not read has
// no entry, and is read alone when asked for.
struct SourceReads {
  std::map<int64_t, platform::Result<DbItem>> items;
  std::map<int64_t, platform::Result<DbSpell>> spells;
};

}  // namespace valdrith::db::mysql
