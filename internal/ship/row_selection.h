#pragma once

// Which rows of a run go into the shipped file: those that the run's log says it stored and
// that the tables still hold as the run left them, one per entry, and why each other list row
// stays out.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list.h"
#include "internal/platform/error.h"

namespace valdrith::ship {

// An entry to ship, from the last list line of the run that stored it.
struct ShippedRow {
  int64_t entry = 0;
  int64_t line = 0;
  size_t index = 0;             // its place in the list, from 0
  std::vector<int64_t> copies;  // the spell copies that its slots point at
};

// A list row that the file does not ship, and why.
struct LeftOutRow {
  int64_t line = 0;
  int64_t entry = 0;
  std::string name;
  std::string why;
  bool contradicted = false;  // the tables contradict the log for it
};

struct Selection {
  size_t listRows = 0;
  size_t storedRows = 0;          // rows that the log calls stored, repeats included
  std::vector<ShippedRow> rows;   // in list order
  std::vector<LeftOutRow> leftOut;  // in list order
  size_t copies = 0;              // distinct spell copies of the shipped rows

  size_t Contradicted() const;
};

// Reads the log (of one run: positioned at its last run's start) alongside the list, then the
// rows from the tables, checked against what the pass computes at `tier`. A repeated entry
// ships from its last line that stored it, the line that wrote last; a row whose spell copy no
// longer holds the run's scaling stays out, so that no shipped item points at a copy left out.
// An error when the log does not tell what became of every row.
platform::Result<Selection> SelectShippedRows(db::mysql::MySqlDb& db, const pass::ItemList& list,
                                              std::istream& log, int64_t tier);

}  // namespace valdrith::ship
