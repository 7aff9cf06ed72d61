#pragma once

// valdrith-report's -sql and -undo: the files that ship a run's rows to the live world and
// take them out again.

#include <cstdint>
#include <fstream>
#include <string>

#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list.h"

namespace valdrith::ship {

struct ShipRequest {
  std::string sqlPath;    // -sql
  std::string undoPath;   // -undo
  std::string tables;     // -sql-tables: "ITEMS,SPELLS", empty for the usual live tables
  std::string listPath;   // -filename
  std::string logPath;    // -log
  int64_t tier = 0;       // -tier, 0 when not given
};

// Whether -sql, -undo or -sql-tables was asked for.
inline bool Wanted(const ShipRequest& request) {
  return !request.sqlPath.empty() || !request.undoPath.empty() || !request.tables.empty();
}

// Ends the command (exit status 2) when the request cannot be met: -sql without -log or -tier,
// -undo or -sql-tables without -sql, a -sql-tables that does not name two tables, or a file to
// write that stands where the list, the log or the other file stands.
void CheckShipRequest(const ShipRequest& request);

// Writes the files from the log (of one or more runs; the last is shipped) and the tables, and
// prints their full paths. Answers the exit status: 0 when written, 1 when written but the
// tables contradict the log for some row (the file leaves it out), or when they cannot be
// written (nothing is left at their paths then).
int ShipRun(const ShipRequest& request, db::mysql::MySqlDb& db, const pass::ItemList& list,
            std::ifstream& log);

}  // namespace valdrith::ship
