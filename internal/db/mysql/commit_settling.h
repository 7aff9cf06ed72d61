#pragma once

// What became of a row whose COMMIT went out on a session that the tool then lost sight of
// (a lost connection, a lost answer, a stall given up, a killed session).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/records/db_item.h"
#include "internal/db/mysql/records/db_spell.h"
#include "internal/platform/error.h"

namespace valdrith::db::mysql {

// The session that took the COMMIT.
struct LostCommit {
  unsigned long session = 0;
  Address address;
  std::string server;  // MySqlDb::ServerIdentity
};

// What the row computed and wrote: its item copy (the stored item under `originalEntry` in
// `sourceTable`, with the upsert's columns over it) and its spell copies, each written whole.
struct RowImage {
  std::string_view sourceTable;
  std::string_view destItemTable;
  std::string_view destSpellTable;
  int64_t originalEntry = 0;
  DbItem item;
  std::vector<DbSpell> spells;
};

enum class CommitFate {
  kStored,  // the tables hold what the row wrote: its commit went through
  kAbsent,  // they do not: the commit never ran, and nothing of the row is stored
};

// Settles the row on `db`'s present session, which must be a new one. On the server that took
// the COMMIT (the same server, at whatever address), the old session is ended (KILL) while the server still lists it, and waited for
// until it is gone, so that its transaction can no longer commit; on another node of the same
// cluster the reads wait until the node has applied what the cluster committed. Then what the
// row wrote is read back, FLOAT columns exact, and compared with what it computed. Fails when
// the present server cannot tell: another server that is no node of a cluster, an old session
// that does not go, or a read that fails.
platform::Result<CommitFate> SettleLostCommit(MySqlDb& db, const LostCommit& lost,
                                              const RowImage& row);

// Whether `stored` holds what `expected` says, FLOAT columns compared as the column keeps them.
bool SameItem(const DbItem& stored, const DbItem& expected);
bool SameSpell(const DbSpell& stored, const DbSpell& expected);

// `source` under the copy's entry, with the columns of an item upsert taken from `upserted`:
// the row that an item's copy and upsert leave.
DbItem CopiedAndUpserted(DbItem source, const DbItem& upserted);

}  // namespace valdrith::db::mysql
