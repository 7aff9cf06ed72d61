/*
 * Checks whether the current database and account can take the copies of items and spells: whether
 * the destinations can roll back, whether their columns line up with the sources', and whether the
 * account holds the privileges that the rows need. The first check gives a reason to make no
 * preview, the other two give findings that say why rows would fail. They share the work without
 * repeating each other: a missing destination is reported by the column check and passed over by
 * the privilege probes, while an unreadable source is left to the probes.
 */
#include "internal/preview/world_checks.h"

#include <fmt/format.h>
#include <mysqld_error.h>

#include <array>
#include <string_view>
#include <vector>

#include "internal/db/mysql/commands.h"
#include "internal/db/mysql/row_records.h"
#include "internal/preview/sql_rows.h"

namespace valdrith::preview {

namespace {

using db::mysql::kDestItemTable;
using db::mysql::kDestSpellTable;
using db::mysql::kSourceItemTable;
using db::mysql::kSourceSpellTable;

struct TablePair {
  std::string_view source;
  std::string_view destination;
};
// Source and destination are compared pair by pair, so trouble with the items does not keep the
// spells from being checked.
constexpr std::array<TablePair, 2> kTablePairs{{{kSourceItemTable, kDestItemTable},
                                                {kSourceSpellTable, kDestSpellTable}}};

// Gives the names in table order, which the comparison by position relies on, and in lower case,
// as the server does not tell column names apart by case. The list is empty when the table is
// missing or hidden; WhyUnlisted tells the two apart.
platform::Result<std::vector<std::string>> ColumnsOf(MYSQL* connection, std::string_view table) {
  return QueryColumn(connection, fmt::format("SELECT LOWER(COLUMN_NAME) FROM information_schema.COLUMNS "
                                        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '{}' "
                                        "ORDER BY ORDINAL_POSITION",
                                        table));
}

// A statement that needs one privilege on one table, and touches no row.
struct Probe {
  // Used only for the finding's text, as is the table; the statement alone decides what is tested.
  // An empty table stands for a privilege on the whole database.
  std::string_view privilege;
  std::string_view table;
  std::string_view statement;
};

// Whether a table whose columns the account cannot list is missing, or there but hidden from
// an account that holds no privilege on it (the server then says neither).
enum class Unlisted { kMissing, kHidden };
// The condition 1 = 0 reads no row, but the server still checks the privilege. Only a denial
// counts as hidden; any other outcome counts as missing.
Unlisted WhyUnlisted(MYSQL* connection, std::string_view table) {
  const auto tried = QueryColumn(connection, fmt::format("SELECT 1 FROM {} WHERE 1 = 0", table));
  if (!tried && IsAccessDenied(tried.error().Code())) return Unlisted::kHidden;
  return Unlisted::kMissing;
}

}  // namespace

// Covers denials on a table, a database, a column and a particular privilege. Other errors, such
// as a table that does not exist, must stay out, as the callers take them to mean something else.
bool IsAccessDenied(unsigned int code) {
  return code == ER_TABLEACCESS_DENIED_ERROR || code == ER_DBACCESS_DENIED_ERROR ||
         code == ER_COLUMNACCESS_DENIED_ERROR || code == ER_SPECIFIC_ACCESS_DENIED_ERROR;
}

// An empty optional means that the destinations can roll back, a text is the reason to make no
// preview, and an error means that the server could not be asked.
platform::Result<std::optional<std::string>> CheckRollBack(MYSQL* connection) {
  const auto tables = db::mysql::NonTransactionalDestinations(connection);
  if (!tables) return std::unexpected(tables.error());
  if (tables->empty()) return std::optional<std::string>();
  return fmt::format("{}, which cannot roll back: a preview would leave its writes there, so "
                     "none is made (a run would also leave failed rows half written)",
                     fmt::join(*tables, " and "));
}

// Reports at most one finding for each pair, the first that applies: no destination, then a
// different number of columns, then a column out of place. Only a failed query returns an error.
platform::Result<Findings> CheckDestinations(MYSQL* connection) {
  Findings findings;
  for (const TablePair& pair : kTablePairs) {
    const auto source = ColumnsOf(connection, pair.source);
    if (!source) return std::unexpected(source.error());
    const auto destination = ColumnsOf(connection, pair.destination);
    if (!destination) return std::unexpected(destination.error());
    if (destination->empty()) {
      if (WhyUnlisted(connection, pair.destination) == Unlisted::kHidden) {
        findings.push_back({0, fmt::format("table {} is hidden from the account, which holds no "
                                           "privilege on it: it may exist, but every row would "
                                           "fail",
                                           pair.destination), Kind::kFailsRow});
      } else {
        findings.push_back({0, fmt::format("table {} does not exist: every row would fail "
                                           "(CREATE TABLE {} LIKE {})",
                                           pair.destination, pair.destination, pair.source), Kind::kFailsRow});
      }
      continue;
    }
    // A source the account cannot list is the privilege check's to name.
    if (source->empty()) continue;
    if (destination->size() != source->size()) {
      findings.push_back({0, fmt::format("{} has {} columns and {} has {}: every copy into it "
                                         "would fail",
                                         pair.destination, destination->size(), pair.source,
                                         source->size()), Kind::kFailsRow});
      continue;
    }
    // Stops at the first difference, as one misplaced column usually shifts others. With a source
    // of (id, name, cost) and a destination of (id, cost, name), index 1 differs and is reported
    // as column 2; the third column is not mentioned.
    for (size_t index = 0; index < source->size(); ++index) {
      if ((*source)[index] == (*destination)[index]) continue;
      findings.push_back({0, fmt::format("column {} of {} is {}, of {} {}: the copies take "
                                         "columns by position and would mix them up",
                                         index + 1, pair.destination, (*destination)[index],
                                         pair.source, (*source)[index]), Kind::kFailsRow});
      break;
    }
  }
  return findings;
}

// Runs harmless forms of the statements that the rows need and reports the ones denied. It has to
// run before any private copies exist, since temporary tables of the same names would answer in
// place of the tables themselves. The statements spell out the table names, so a change to the
// table constants must be made in them too.
Findings ProbePrivileges(db::mysql::MySqlDb& db) {
  // Each statement needs only the privilege it probes, on its table alone: an INSERT reads no
  // other table, an UPDATE reads no column.
  static constexpr std::array<Probe, 10> kProbes{{
      {"SELECT", kSourceItemTable, "SELECT 1 FROM item_template WHERE 1 = 0"},
      {"SELECT", kSourceSpellTable, "SELECT 1 FROM spell_dbc WHERE 1 = 0"},
      {"CREATE TEMPORARY TABLES", "", "CREATE TEMPORARY TABLE valdrith_preview_probe (n INT)"},
      {"SELECT", kDestItemTable, "SELECT 1 FROM item_template_new_vendor WHERE 1 = 0"},
      {"INSERT", kDestItemTable, "INSERT INTO item_template_new_vendor (entry) SELECT 0 FROM DUAL "
                                 "WHERE 1 = 0"},
      {"UPDATE", kDestItemTable, "UPDATE item_template_new_vendor SET entry = 0 WHERE 1 = 0"},
      {"DELETE", kDestItemTable, "DELETE FROM item_template_new_vendor WHERE 1 = 0"},
      {"SELECT", kDestSpellTable, "SELECT 1 FROM spells_new_vendor WHERE 1 = 0"},
      {"INSERT", kDestSpellTable, "INSERT INTO spells_new_vendor (ID) SELECT 0 FROM DUAL WHERE "
                                  "1 = 0"},
      {"UPDATE", kDestSpellTable, "UPDATE spells_new_vendor SET ID = 0 WHERE 1 = 0"},
  }};
  Findings findings;
  for (const Probe& probe : kProbes) {
    // A denial is the only failure reported here, so a probe that fails for another reason adds no
    // finding, and the remaining probes still run.
    const platform::Status tried = db.Query(probe.statement);
    // A missing table is found by the destination check.
    if (tried || !IsAccessDenied(tried.error().Code())) continue;
    const std::string on = probe.table.empty() ? "the database" : std::string(probe.table);
    findings.push_back({0, fmt::format("the account lacks {} on {}, which every row needs: {}",
                                       probe.privilege, on, tried.error().Message()), Kind::kFailsRow});
  }
  (void)db.Query("DROP TEMPORARY TABLE IF EXISTS valdrith_preview_probe");
  return findings;
}

}  // namespace valdrith::preview
