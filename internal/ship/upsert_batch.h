#pragma once

// The statements that put whole rows into a live table, many rows each and each of a bounded
// size, written as the rows come: before each upsert, the statements that keep what it
// replaces for the way back.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "internal/ship/table_rows.h"

namespace valdrith::ship {

// Where the first application of the file keeps what it replaces: a copy of each live table's
// rows under the shipped keys, and the keys themselves, each marked held or absent.
struct UndoTables {
  std::string keys;    // (which_table, id, held)
  std::string items;   // rows of the live item table
  std::string spells;  // rows of the live spell table
};

// A statement stays at or below this size, far below the smallest max_allowed_packet that a
// server takes by default (1 MiB on the oldest).
inline constexpr size_t kStatementLimit = 256 * 1024;

class UpsertBatch {
 public:
  // Rows with `columns`' columns (read from the run's table) into the live table `target`;
  // `which` marks the target's keys in the undo table, `saved` the undo table of its rows.
  UpsertBatch(std::ostream& out, const TableColumns& columns, std::string target,
              const UndoTables& undo, int which, std::string saved);

  // Takes one row; writes the statements before it when the row would make them too long.
  void Add(const RowLiterals& row);
  // Writes what is held.
  void Flush();

  size_t RowsWritten() const { return rowsWritten_; }

 private:
  void WriteKeeping();

  std::ostream& out_;
  const TableColumns& columns_;
  std::string target_;
  const UndoTables& undo_;
  int which_;
  std::string saved_;
  std::string head_;    // INSERT INTO … (columns) VALUES
  std::string update_;  // ON DUPLICATE KEY UPDATE … for every column but the key
  std::string values_;
  std::vector<int64_t> keys_;
  size_t rowsWritten_ = 0;
};

}  // namespace valdrith::ship
