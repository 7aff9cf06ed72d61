// Reads of single item and spell rows by key from a table that the caller names, for looking at
// what a run staged beside what it was made from. Each statement is prepared once per table.

#include <fmt/format.h>

#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/item_columns.h"
#include "internal/db/mysql/record_fetch.h"

namespace valdrith::db::mysql {

using platform::Result;

namespace {

std::string FindItemStatement(std::string_view table) {
  return fmt::format("SELECT {} FROM {} WHERE entry = ?", GetItemFields(""), table);
}

// Every spell column; a NULL text reads as empty text under the column's own name.
std::string FindSpellStatement(std::string_view table) {
  std::vector<std::string> columns;
  for (const Field<DbSpell>& field : DbSpellFields()) {
    const bool text = std::holds_alternative<std::string DbSpell::*>(field.member);
    columns.push_back(text ? fmt::format("COALESCE({0}, '') AS {0}", field.column)
                           : std::string(field.column));
  }
  return fmt::format("SELECT {} FROM {} WHERE ID = ?", fmt::join(columns, ", "), table);
}

template <class Record>
Result<std::optional<Record>> Find(Statements& statements, const std::string& text, int64_t key,
                                   std::span<const Field<Record>> fields) {
  const std::array<Param, 1> params{key};
  auto record = FetchRecord<Record>(statements, text, params, Reuse::kKeep, fields);
  if (record) return std::optional<Record>(std::move(*record));
  if (record.error().Message() == kNoRows) return std::optional<Record>();
  return std::unexpected(record.error());
}

}  // namespace

Result<std::optional<DbItem>> MySqlDb::FindItem(std::string_view table, int64_t entry) {
  static StatementsByTable texts;
  return Find<DbItem>(*statements_, texts.Get(table, FindItemStatement), entry, DbItemFields());
}

Result<std::optional<DbSpell>> MySqlDb::FindSpell(std::string_view table, int64_t id) {
  static StatementsByTable texts;
  return Find<DbSpell>(*statements_, texts.Get(table, FindSpellStatement), id, DbSpellFields());
}

}  // namespace valdrith::db::mysql
