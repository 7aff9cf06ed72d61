// The columns that the destination tables' triggers set.

#include "internal/report/trigger_columns.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "internal/db/mysql/row_records.h"
#include "internal/platform/text.h"

namespace valdrith::report {

namespace {

using platform::Lower;

}  // namespace

// Finds which columns the BEFORE triggers of the destination tables assign, by matching the
// trigger bodies as text rather than parsing the SQL. ReadTriggerColumns fetches the bodies from
// the connected database and passes each through ColumnsSetBy, then sorts the names into the item
// or the spell set.
std::set<std::string> ColumnsSetBy(std::string_view body) {
  // An assignment opens a SET or follows a comma in one; a comparison (IF NEW.x = 1) does not.
  static const std::regex assignment(R"((?:\bset|,)\s*new\s*\.\s*`?(\w+)`?\s*:?=)",
                                     std::regex::icase);
  std::set<std::string> columns;
  const std::string text(body);
  for (auto match = std::sregex_iterator(text.begin(), text.end(), assignment);
       match != std::sregex_iterator(); ++match) {
    // Group 1 leaves out the backticks, so "SET NEW.`Quality` := 2, new . name = 'x'" gives
    // quality and name.
    columns.insert(Lower((*match)[1].str()));
  }
  return columns;
}

platform::Result<TriggerColumns> ReadTriggerColumns(db::mysql::MySqlDb& db) {
  TriggerColumns found;
  // Only BEFORE triggers matter: an AFTER trigger cannot change NEW.
  const std::string query = fmt::format(
      "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_STATEMENT FROM information_schema.TRIGGERS "
      "WHERE EVENT_OBJECT_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE IN ('{}', '{}') AND "
      "ACTION_TIMING = 'BEFORE' ORDER BY TRIGGER_NAME",
      db::mysql::kDestItemTable, db::mysql::kDestSpellTable);
  auto read = db.ReadRows(query, [&](std::span<const std::optional<std::string_view>> row) {
    if (row.size() < 3 || !row[0] || !row[1] || !row[2]) return;
    // The query lets two tables through, so whatever is not the item table is the spell table.
    const bool item = *row[1] == db::mysql::kDestItemTable;
    for (const std::string& column : ColumnsSetBy(*row[2])) {
      (item ? found.item : found.spell).insert(column);
      // Described once per trigger: a column that two triggers set appears twice here but once in
      // its set.
      found.described.push_back(fmt::format("{} of {} (trigger {})", column, *row[1], *row[0]));
    }
  });
  if (!read) return std::unexpected(read.error());
  return found;
}

}  // namespace valdrith::report
