#include <fmt/format.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/item_columns.h"
#include "internal/db/mysql/read_retry.h"
#include "internal/db/mysql/read_statements.h"
#include "internal/db/mysql/record_fetch.h"
#include "internal/db/mysql/row_copy.h"
#include "internal/db/mysql/upsert.h"
#include "internal/platform/log.h"

namespace valdrith::db::mysql {

using platform::Fail;
using platform::Result;
using platform::Status;

namespace {

// The two descriptions may be NULL in the stored row; they are read as empty text under the
// column's own name.
std::string SelectEntry(std::string_view column) {
  if (column == "Description_Lang_enUS" || column == "AuraDescription_Lang_enUS") {
    return fmt::format("COALESCE({0}, '') as {0}", column);
  }
  return std::string(column);
}

// "\n\tID,\n    <column>,\n ... \n    EffectBonusMultiplier_3\t\n\t": the spell columns one per
// line, written by `entry`.
template <class Entry>
std::string SpellColumnList(Entry entry) {
  const auto fields = DbSpellFields();
  std::string list = fmt::format("\n\t{},", fields.front().column);
  for (size_t i = 1; i < fields.size(); ++i) {
    const bool last = i + 1 == fields.size();
    list += fmt::format("\n    {}{}", entry(fields[i].column), last ? "\t\n\t" : ",");
  }
  return list;
}

const std::string& SpellSelectList() {
  static const std::string list = SpellColumnList(SelectEntry);
  return list;
}

const std::string& SpellInsertList() {
  static const std::string list =
      SpellColumnList([](std::string_view column) { return std::string(column); });
  return list;
}

std::string WriteSpellStatement(std::string_view table) {
  // Every column after ID takes the spell's value on an existing ID.
  std::vector<std::string_view> updates;
  for (const Field<DbSpell>& field : DbSpellFields().subspan(1)) updates.push_back(field.column);
  return UpsertStatement(table, SpellInsertList(), DbSpellFields().size(), updates);
}

std::vector<Cell> SpellValues(const DbSpell& spell) {
  std::vector<Cell> values;
  for (const Field<DbSpell>& field : DbSpellFields()) {
    values.push_back(std::visit([&](auto member) { return CellOf(spell.*member); }, field.member));
  }
  return values;
}

}  // namespace

std::string GetSpellStatement(int64_t id) {
  // The trailing comment makes every ID's statement text its own.
  return fmt::format("SELECT {} FROM `spell_dbc` WHERE ID = ? -- {}", SpellSelectList(), id);
}

std::string GetSpellsStatement(size_t keys) {
  const std::vector<std::string_view> marks(keys, "?");
  return fmt::format("SELECT {} FROM `spell_dbc` WHERE ID IN ({})", SpellSelectList(),
                     fmt::join(marks, ", "));
}

Result<DbSpell> SpellRead(Result<DbSpell> spell) {
  // The cause is only quoted, but its error number stays: the item's spell list tells a spell
  // that is not stored from a read that the server failed.
  if (!spell) {
    return std::unexpected(platform::Error(
        fmt::format("failed to get spell: {}", spell.error().Message()), spell.error().Code()));
  }
  return spell;
}

Result<DbSpell> MySqlDb::GetSpell(int64_t id) {
  if (id == 0) return Fail("id cannot be 0");
  if (const Result<DbSpell>* readAhead = SpellReadAhead(id)) return SpellRead(*readAhead);
  if (!prefetchedSpells_.empty()) {
    auto [prefetchedId, spell] = std::move(prefetchedSpells_.front());
    prefetchedSpells_.pop_front();
    // A read ahead that lost a lock is read again below.
    if (prefetchedId == id && (spell || !LostALock(spell.error()))) return spell;
    if (prefetchedId != id) prefetchedSpells_.clear();  // asked for in another order than read
  }
  const std::array<Param, 1> params{id};
  return SpellRead(ReadInsisting([&] {
    return FetchRecord<DbSpell>(*statements_, GetSpellStatement(id), params, Reuse::kOnce,
                                DbSpellFields());
  }));
}

std::unique_ptr<Operation> MySqlDb::WriteSpellOperation(std::string_view table,
                                                        const DbSpell& spell) {
  static StatementsByTable upserts;
  return UpsertOperation(upserts.Get(table, WriteSpellStatement), SpellValues(spell), "spell",
                         table);
}

namespace {

std::function<void()> SpellCopiedLines(std::string_view destTable, int64_t spellId,
                                       int64_t newId) {
  return [spellId, newId, destTable = std::string(destTable)] {
    VLOG("Successfully copied spell {} to {}", spellId, destTable);
    if (newId > 0 && newId != spellId) VLOG("  with new ID: {}", newId);
  };
}

}  // namespace

std::unique_ptr<Operation> MySqlDb::CopySpellOperation(std::string_view sourceTable,
                                                       std::string_view destTable,
                                                       int64_t spellId, int64_t newId) {
  return RowCopy(kSpellCopy, sourceTable, destTable, spellId, newId,
                 SpellCopiedLines(destTable, spellId, newId));
}

std::unique_ptr<Operation> MySqlDb::CopySpellKeepingExistingOperation(std::string_view sourceTable,
                                                                      std::string_view destTable,
                                                                      int64_t spellId,
                                                                      int64_t newId) {
  // A BEFORE INSERT trigger of the destination runs for a row that meets a stored key, and may
  // refuse it, and the kept copy would run its update triggers too: where the table has such
  // triggers, only the plain copy meets them as the row's copy always has.
  const ExistingCopy existing =
      batching_ == Batching::kOnePerRoundTrip || HasWriteTriggers(destTable)
          ? ExistingCopy::kFailsItsStatement
          : ExistingCopy::kChangesNoRow;
  return ExistingCopyIsNoFailure(RowCopy(kSpellCopy, sourceTable, destTable, spellId, newId,
                                         SpellCopiedLines(destTable, spellId, newId), existing));
}

bool MySqlDb::HasWriteTriggers(std::string_view table) {
  auto& known = writeTriggers_[std::string(table)];
  if (!known) {
    bool found = true;  // unless the server says otherwise
    const Status read = statements_->ReadRows(
        fmt::format("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE EVENT_OBJECT_SCHEMA "
                    "= DATABASE() AND EVENT_OBJECT_TABLE = '{}' AND EVENT_MANIPULATION IN "
                    "('INSERT', 'UPDATE')",
                    table),
        [&found](std::span<const std::optional<std::string_view>> row) {
          found = !row.empty() && row[0] && *row[0] != "0";
        });
    if (!read) return true;  // asked again at the next copy
    known = found;
  }
  return *known;
}

Status MySqlDb::WriteSpell(std::string_view table, const DbSpell& spell) {
  return RunAlone(WriteSpellOperation(table, spell));
}

Status MySqlDb::CopySpell(std::string_view sourceTable, std::string_view destTable,
                          int64_t spellId, int64_t newId) {
  return RunAlone(CopySpellOperation(sourceTable, destTable, spellId, newId));
}

}  // namespace valdrith::db::mysql
