/*
 * Queues the SQL of one list row as a script, from START TRANSACTION in the constructor to the
 * COMMIT that AddItem appends; Run hands it to the connection. Spells must therefore be added
 * before the item. Callbacks hold `this`, so the object must stay in place until Run returns.
 */
#include "cmd/valdrith/row_writes.h"

#include <fmt/format.h>

#include <string>

#include "internal/db/mysql/item_constants.h"
#include "internal/platform/log.h"

namespace valdrith::cmd {

using db::mysql::SingleStatement;
using db::mysql::Step;
using db::mysql::WriteScript;

namespace {

using db::mysql::kDestItemTable;
using db::mysql::kDestSpellTable;
using db::mysql::kSourceItemTable;
using db::mysql::kSourceSpellTable;

constexpr std::string_view kItemSavepoint = "item";

std::unique_ptr<db::mysql::Operation> Plain(std::string text) {
  return SingleStatement(Step{std::move(text), {}});
}

}  // namespace

RowWrites::RowWrites(db::mysql::MySqlDb& mysqlDb, const db::mysql::DbItemCsv& item)
    : mysqlDb_(mysqlDb), item_(item) {
  script_.Add(Plain("START TRANSACTION"));
}

// This COMMIT has no callback, so a row that ends here leaves stored_ false. Whatever was written
// before the savepoint is still committed.
WriteScript RowWrites::RollBackTo(const std::string& savepoint) const {
  WriteScript rollBack;
  rollBack.Add(Plain(fmt::format("ROLLBACK TO SAVEPOINT {}", savepoint)));
  rollBack.Add(Plain("COMMIT"));
  return rollBack;
}

void RowWrites::AddSpell(int64_t spellId, const db::mysql::DbSpell& scaledSpell) {
  // Counting up first gives spell_1, spell_2 and so on, so each rollback names its own spell's
  // savepoint.
  const std::string savepoint = fmt::format("spell_{}", ++spells_);
  script_.Add(Plain(fmt::format("SAVEPOINT {}", savepoint)));
  script_.Add(mysqlDb_.CopySpellOperation(kSourceSpellTable, kDestSpellTable, spellId,
                                          scaledSpell.ID));
  script_.Add(mysqlDb_.WriteSpellOperation(kDestSpellTable, scaledSpell), {},
              RollBackTo(savepoint));
}

void RowWrites::AddItem(int64_t originalEntry, const db::mysql::DbItem& newItem) {
  const std::string savepoint(kItemSavepoint);
  script_.Add(Plain(fmt::format("SAVEPOINT {}", savepoint)));
  // The callback takes originalEntry by value because it is called during Run, after AddItem has
  // returned.
  script_.Add(
      mysqlDb_.CopyItemOperation(kSourceItemTable, kDestItemTable, originalEntry, item_.Entry),
      [originalEntry](const platform::Status& copied) {
        if (!copied) VLOG("Failed to copy item {}: {}", originalEntry, copied.error().Message());
      },
      RollBackTo(savepoint));
  // WriteItem logs its own failure.
  script_.Add(mysqlDb_.WriteItemOperation(kDestItemTable, newItem), {}, RollBackTo(savepoint));
  // The row counts as stored once its transaction is committed.
  script_.Add(Plain("COMMIT"), [this](const platform::Status& committed) {
    if (!committed) {
      VLOG("Failed to commit item {} - {}: {}", item_.Entry, item_.Name,
           committed.error().Message());
      return;
    }
    stored_ = true;
    VLOG("Successfully wrote item {} - {} to database", item_.Entry, item_.Name);
  });
}

// Without AddItem there is no COMMIT callback to set stored_, so the answer is false.
bool RowWrites::Run() {
  mysqlDb_.Run(script_);
  return stored_;
}

}  // namespace valdrith::cmd
