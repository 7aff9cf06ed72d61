// Reads of item and spell rows by key from a table that the caller names, for looking at what a
// run staged beside what it was made from: one row at a time, or the rows of many keys in a few
// statements. Each statement is prepared once per table.

#include <fmt/format.h>

#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/db/mysql/reads/keyed_reads.h"
#include "internal/db/mysql/reads/row_reads.h"
#include "internal/db/mysql/records/item_columns.h"
#include "internal/db/mysql/statements/record_fetch.h"

namespace valdrith::db::mysql {

using platform::Result;

namespace {

// The keys that one statement of FindItems or FindSpells asks for.
constexpr size_t kKeysPerStatement = 500;

std::string KeysIn(std::string_view key, size_t count) {
  std::vector<std::string_view> marks(count, "?");
  return count == 1 ? fmt::format("{} = ?", key)
                    : fmt::format("{} IN ({})", key, fmt::join(marks, ", "));
}

std::string ItemStatement(std::string_view table, size_t keys) {
  return fmt::format("SELECT {} FROM {} WHERE {}", GetItemFields(""), table, KeysIn("entry", keys));
}

// Every spell column; a NULL text reads as empty text under the column's own name.
std::string SpellStatement(std::string_view table, size_t keys) {
  std::vector<std::string> columns;
  for (const Field<DbSpell>& field : DbSpellFields()) {
    const bool text = std::holds_alternative<std::string DbSpell::*>(field.member);
    columns.push_back(text ? fmt::format("COALESCE({0}, '') AS {0}", field.column)
                           : std::string(field.column));
  }
  return fmt::format("SELECT {} FROM {} WHERE {}", fmt::join(columns, ", "), table,
                     KeysIn("ID", keys));
}

std::string FindItemStatement(std::string_view table) { return ItemStatement(table, 1); }
std::string FindSpellStatement(std::string_view table) { return SpellStatement(table, 1); }
std::string FindItemsStatement(std::string_view table) {
  return ItemStatement(table, kKeysPerStatement);
}
std::string FindSpellsStatement(std::string_view table) {
  return SpellStatement(table, kKeysPerStatement);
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

// The rows of every key, kKeysPerStatement keys to a statement.
template <class Record>
Result<std::vector<Record>> FindAll(Statements& statements, const std::string& text,
                                    std::span<const int64_t> keys,
                                    std::span<const Field<Record>> fields) {
  std::vector<Record> records;
  const platform::Status read = FetchByKeys<Record>(
      statements, text, kKeysPerStatement, keys, fields, [](auto fetch) { return fetch(); },
      [&records](Record record) {
        records.push_back(std::move(record));
        return platform::Status{};
      });
  if (!read) return std::unexpected(read.error());
  return records;
}

}  // namespace

Result<std::optional<DbItem>> RowReads::FindItem(std::string_view table, int64_t entry) {
  static StatementsByTable texts;
  return Find<DbItem>(statements_, texts.Get(table, FindItemStatement), entry, DbItemFields());
}

Result<std::optional<DbSpell>> RowReads::FindSpell(std::string_view table, int64_t id) {
  static StatementsByTable texts;
  return Find<DbSpell>(statements_, texts.Get(table, FindSpellStatement), id, DbSpellFields());
}

Result<std::vector<DbItem>> RowReads::FindItems(std::string_view table,
                                               std::span<const int64_t> entries) {
  static StatementsByTable texts;
  return FindAll<DbItem>(statements_, texts.Get(table, FindItemsStatement), entries,
                         DbItemFields());
}

Result<std::vector<DbSpell>> RowReads::FindSpells(std::string_view table,
                                                 std::span<const int64_t> ids) {
  static StatementsByTable texts;
  return FindAll<DbSpell>(statements_, texts.Get(table, FindSpellsStatement), ids,
                          DbSpellFields());
}

}  // namespace valdrith::db::mysql
