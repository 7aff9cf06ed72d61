#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/item_columns.h"
#include "internal/db/mysql/record_fetch.h"
#include "internal/db/mysql/row_copy.h"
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
  const auto fields = DbSpellFields();
  std::vector<std::string> markers(fields.size(), "?");
  std::vector<std::string> updates;
  for (size_t i = 1; i < fields.size(); ++i) {
    updates.push_back(fmt::format("{0} = VALUES({0})", fields[i].column));
  }
  return fmt::format("INSERT INTO {} ({}) VALUES ({}) ON DUPLICATE KEY UPDATE {}", table,
                     SpellInsertList(), fmt::join(markers, ", "), fmt::join(updates, ", "));
}

}  // namespace

Result<DbSpell> MySqlDb::GetSpell(int64_t id) {
  if (id == 0) return Fail("id cannot be 0");
  // The trailing comment makes every ID's statement text its own.
  const std::string statement =
      fmt::format("SELECT {} FROM `spell_dbc` WHERE ID = ? -- {}", SpellSelectList(), id);
  const std::array<Param, 1> params{id};
  auto spell = FetchRecord<DbSpell>(*statements_, statement, params, false, DbSpellFields());
  if (!spell) return Fail(fmt::format("failed to get spell: {}", spell.error().Message()));
  return spell;
}

Status MySqlDb::WriteSpell(std::string_view table, const DbSpell& spell) {
  static StatementsByTable upserts;
  const std::string& statement = upserts.Get(table, WriteSpellStatement);
  std::vector<Param> params;
  for (const Field<DbSpell>& field : DbSpellFields()) {
    params.push_back(std::visit([&](auto member) { return ParamOf(spell.*member); }, field.member));
  }
  auto written = statements_->Execute(statement, params, true);
  if (!written) {
    VLOG("Failed to run sql query: {}", statement);
    return platform::Wrapped(fmt::format("failed to insert spell into {}", table), written.error());
  }
  return {};
}

Status MySqlDb::CopySpell(std::string_view sourceTable, std::string_view destTable,
                          int64_t spellId, int64_t newId) {
  auto copied = CopyRow(*statements_, kSpellCopy, sourceTable, destTable, spellId, newId);
  if (!copied) return copied;
  VLOG("Successfully copied spell {} to {}", spellId, destTable);
  if (newId > 0 && newId != spellId) VLOG("  with new ID: {}", newId);
  return {};
}

}  // namespace valdrith::db::mysql
