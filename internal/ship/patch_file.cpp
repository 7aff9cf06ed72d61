// Writing the patch and the way back, the rows read from the run's tables run by run.

#include "internal/ship/patch_file.h"

#include <fmt/format.h>

#include <unordered_set>

#include "internal/db/mysql/row_records.h"
#include "internal/report/report_rows.h"

namespace valdrith::ship {

namespace {

// Writes two SQL files for one run: the patch that puts its stored rows into the live tables, and
// the way back. WritePatch reads the rows from the run's tables in chunks and hands them to two
// batches, one for spell copies and one for items, which write to the same stream. WriteUndo reads
// no database: its statements work from the undo tables that the patch creates. Both take the
// names of these tables from the run's start, so they must be given the same source.
constexpr int kItemKeys = 1;
// These two numbers stand in `which_table` of the keys table and tell an item's ID from an equal
// spell ID. The patch and the way back must use the same ones, or the way back deletes the wrong
// rows.
constexpr int kSpellKeys = 2;
constexpr const char* kItemKey = "entry";
constexpr const char* kSpellKey = "ID";

// IF NOT EXISTS lets the patch be applied again without losing what the first application kept.
// LIKE gives the saved tables the live tables' columns in the same order, which the SELECT * of
// the way back relies on.
void WriteUndoTables(std::ostream& out, const UndoTables& undo, const ShipTargets& targets) {
  out << fmt::format(
      "CREATE TABLE IF NOT EXISTS {} (`which_table` TINYINT NOT NULL, `id` BIGINT NOT NULL, "
      "`held` TINYINT NOT NULL, PRIMARY KEY (`which_table`, `id`)) ENGINE=InnoDB;\n"
      "CREATE TABLE IF NOT EXISTS {} LIKE {};\n"
      "CREATE TABLE IF NOT EXISTS {} LIKE {};\n\n",
      QuotedName(undo.keys), QuotedName(undo.items), QuotedName(targets.items),
      QuotedName(undo.spells), QuotedName(targets.spells));
}

// Reads the rows under `keys` into `batch`; an error when one of them is missing.
platform::Status ShipRows(MYSQL* connection, const TableColumns& columns,
                          const std::vector<int64_t>& keys, UpsertBatch& batch) {
  // Rows go into the batch as they arrive, and the count is compared afterwards. When it falls
  // short, part of the rows may already be in the stream.
  size_t read = 0;
  auto status = ReadRowsByKey(connection, columns, keys, [&](const RowLiterals& row) {
    batch.Add(row);
    ++read;
  });
  if (!status) return status;
  if (read != keys.size()) {
    return platform::Fail(fmt::format(
        "{} holds {} of the {} rows selected from it: the tables changed while the file was "
        "written",
        columns.table, read, keys.size()));
  }
  return {};
}

}  // namespace

platform::Status WritePatch(std::ostream& out, MYSQL* connection, const Selection& selection,
                            const ShipSource& source, const ShipTargets& targets) {
  const UndoTables undo = UndoTablesOf(source.runStart);
  // Both tables' columns are read before the first byte is written, so a failure here leaves the
  // stream untouched.
  auto itemColumns =
      ReadTableColumns(connection, std::string(db::mysql::kDestItemTable), kItemKey);
  if (!itemColumns) return std::unexpected(itemColumns.error());
  auto spellColumns =
      ReadTableColumns(connection, std::string(db::mysql::kDestSpellTable), kSpellKey);
  if (!spellColumns) return std::unexpected(spellColumns.error());

  WriteHead(out, "valdrith-report -sql: the rows that one run of valdrith stored, for the live world.",
            source, targets, undo, selection, true);
  WriteSessionStart(out);
  WriteUndoTables(out, undo, targets);
  // Comes after the undo tables, because CREATE TABLE commits implicitly and would end an open
  // transaction. The early returns in the loop below leave the file without its COMMIT.
  out << "START TRANSACTION;\n\n";
  UpsertBatch spells(out, *spellColumns, targets.spells, undo, kSpellKeys, undo.spells);
  UpsertBatch items(out, *itemColumns, targets.items, undo, kItemKeys, undo.items);
  // Lives across the chunks: when items 2000001 and 2000003 both point at copy 3005001, the second
  // insert fails and the copy is shipped once, even if the items are in different chunks.
  std::unordered_set<int64_t> shippedCopies;
  const std::vector<ShippedRow>& rows = selection.rows;
  for (size_t start = 0; start < rows.size(); start += report::kRowsPerRead) {
    const size_t end = std::min(rows.size(), start + report::kRowsPerRead);
    std::vector<int64_t> copies;
    std::vector<int64_t> entries;
    for (size_t i = start; i < end; ++i) {
      entries.push_back(rows[i].entry);
      for (const int64_t copy : rows[i].copies) {
        if (shippedCopies.insert(copy).second) copies.push_back(copy);
      }
    }
    // A run's spell copies stand in the file before the first item that points at them.
    if (auto shipped = ShipRows(connection, *spellColumns, copies, spells); !shipped) return shipped;
    // Without this flush, copies still waiting in the spell batch could land in the file after
    // items of this chunk. The item batch needs none here and may run on over chunks until the
    // loop ends.
    spells.Flush();
    if (auto shipped = ShipRows(connection, *itemColumns, entries, items); !shipped) return shipped;
  }
  items.Flush();
  out << "\nCOMMIT;\n";
  WriteSessionEnd(out);
  // The totals are taken after both batches are flushed, so they count the last rows too.
  out << fmt::format("-- {} items and {} spell copies.\n", items.RowsWritten(), spells.RowsWritten());
  return {};
}

void WriteUndo(std::ostream& out, const Selection& selection, const ShipSource& source,
               const ShipTargets& targets) {
  const UndoTables undo = UndoTablesOf(source.runStart);
  WriteHead(out,
            "valdrith-report -undo: the way back from the -sql file of the same run. Applied "
            "after it, the live tables hold again what they held before its first application.",
            source, targets, undo, selection, false);
  WriteSessionStart(out);
  out << "START TRANSACTION;\n";
  // Deletes every live row whose key was noted, then puts the saved rows back; in the other order
  // the inserts would collide with the rows still there. A key without a saved row simply stays
  // deleted.
  const auto restore = [&](const std::string& target, const std::string& saved, const char* key,
                           int which) {
    out << fmt::format(
        "DELETE FROM {target} WHERE {key} IN (SELECT `id` FROM {keys} WHERE `which_table` = "
        "{which});\n"
        "INSERT INTO {target} SELECT * FROM {saved};\n",
        fmt::arg("target", QuotedName(target)), fmt::arg("key", QuotedName(key)),
        fmt::arg("keys", QuotedName(undo.keys)), fmt::arg("which", which),
        fmt::arg("saved", QuotedName(saved)));
  };
  restore(targets.items, undo.items, kItemKey, kItemKeys);
  restore(targets.spells, undo.spells, kSpellKey, kSpellKeys);
  out << "COMMIT;\n";
  // Follows the COMMIT because DROP TABLE commits implicitly, and so that an error before it
  // leaves the saved rows in place. With the tables gone the file works once: applied again, it
  // stops at the first DELETE.
  out << fmt::format("DROP TABLE {}, {}, {};\n", QuotedName(undo.keys), QuotedName(undo.items),
                     QuotedName(undo.spells));
  WriteSessionEnd(out);
}

}  // namespace valdrith::ship
