#pragma once

#include <cstdint>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/db_item.h"
#include "internal/db/mysql/db_item_csv.h"
#include "internal/db/mysql/db_spell.h"
#include "internal/db/mysql/write_script.h"

namespace valdrith::cmd {

// The writes of one list row, as one transaction: the copy and upsert of each of its spells,
// then the copy and upsert of the item, committed at the end whatever the outcome. A spell's
// attempt and the item's copy with its upsert each stand or fall together: a savepoint comes
// before them, and a failed upsert (or item copy) rolls back to it. A spell that cannot be
// stored fails the row: the item is then not stored. A run cut off anywhere leaves the row
// as it was before or whole, since the server rolls back what was not committed.
class RowWrites {
 public:
  RowWrites(db::mysql::MySqlDb& mysqlDb, const db::mysql::DbItemCsv& item);

  // The spell stored under its ID in the source table, copied under the scaled spell's ID and
  // then upserted with its values. A copy that fails (the copy exists already) is no failure.
  void AddSpell(int64_t spellId, const db::mysql::DbSpell& scaledSpell);

  // The stored item copied under the list row's entry, then upserted with the new values.
  void AddItem(int64_t originalEntry, const db::mysql::DbItem& newItem);

  // Runs the writes; answers whether the item was stored.
  bool Run();

 private:
  // What follows a failure: back to the savepoint, then the commit.
  db::mysql::WriteScript RollBackTo(const std::string& savepoint) const;

  db::mysql::MySqlDb& mysqlDb_;
  const db::mysql::DbItemCsv& item_;
  db::mysql::WriteScript script_;
  int spells_ = 0;
  bool stored_ = false;
};

}  // namespace valdrith::cmd
