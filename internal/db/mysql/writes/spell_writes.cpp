// The writes of a row's spell: the copy of the source spell and the upsert of its rescaled
// values.

#include <functional>
#include <string>
#include <vector>

#include "internal/db/mysql/records/item_columns.h"
#include "internal/db/mysql/records/spell_columns.h"
#include "internal/db/mysql/writes/row_copy.h"
#include "internal/db/mysql/writes/row_operations.h"
#include "internal/db/mysql/writes/upsert.h"
#include "internal/platform/log.h"

namespace valdrith::db::mysql {

namespace {

const std::string& SpellInsertList() {
  // Built on the first call and shared afterwards; the lambda hands back the column names
  // unchanged.
  static const std::string list =
      SpellColumnList([](std::string_view column) { return std::string(column); });
  return list;
}

std::string WriteSpellStatement(std::string_view table) {
  // Every column after ID takes the spell's value on an existing ID.
  std::vector<std::string_view> updates;
  // The subspan skips the first field, so ID must stay first in DbSpellFields and the list must
  // not be empty. The markers still count ID: three fields would give three markers and two
  // updates.
  for (const Field<DbSpell>& field : DbSpellFields().subspan(1)) updates.push_back(field.column);
  return UpsertStatement(table, SpellInsertList(), DbSpellFields().size(), updates);
}

// The values follow DbSpellFields, the list that also gives the marker count, so a field added
// there reaches both.
std::vector<Cell> SpellValues(const DbSpell& spell) {
  std::vector<Cell> values;
  for (const Field<DbSpell>& field : DbSpellFields()) {
    values.push_back(std::visit([&](auto member) { return CellOf(spell.*member); }, field.member));
  }
  return values;
}

}  // namespace

std::unique_ptr<Operation> WriteSpellOperation(std::string_view table,
                                                        const DbSpell& spell) {
  // Held for the rest of the run, since the operation's failure log reads the statement through a
  // view.
  static StatementsByTable upserts;
  return UpsertOperation(upserts.Get(table, WriteSpellStatement), SpellValues(spell), "spell",
                         table);
}

namespace {

std::function<void()> SpellCopiedLines(std::string_view destTable, int64_t spellId,
                                       int64_t newId) {
  // The table name is copied into the closure, because the lines are logged after the copy's last
  // step, when the caller's view may no longer be valid.
  return [spellId, newId, destTable = std::string(destTable)] {
    VLOG("Successfully copied spell {} to {}", spellId, destTable);
    // The same condition decides in RowCopy whether the key is changed: spellId 133 with newId 0
    // or 133 logs the first line alone.
    if (newId > 0 && newId != spellId) VLOG("  with new ID: {}", newId);
  };
}

}  // namespace

std::unique_ptr<Operation> CopySpellOperation(std::string_view sourceTable,
                                              std::string_view destTable, int64_t spellId,
                                              int64_t newId) {
  // No ExistingCopy is passed, so the INSERT fails on a stored ID and that failure is the
  // operation's outcome.
  return RowCopy(kSpellCopy, sourceTable, destTable, spellId, newId,
                 SpellCopiedLines(destTable, spellId, newId));
}

std::unique_ptr<Operation> CopySpellKeepingExistingOperation(std::string_view sourceTable,
                                                             std::string_view destTable,
                                                             int64_t spellId, int64_t newId,
                                                             ExistingCopy existing) {
  // With kFailsItsStatement the wrapper turns the duplicate key error into success; with
  // kChangesNoRow the statement itself succeeds. Other errors still fail the copy.
  return ExistingCopyIsNoFailure(RowCopy(kSpellCopy, sourceTable, destTable, spellId, newId,
                                         SpellCopiedLines(destTable, spellId, newId), existing));
}

}  // namespace valdrith::db::mysql
