#pragma once

// The parts that both shipped files share: the head in comments, and the session settings
// that each file sets first and gives back at its end.

#include <cstdint>
#include <ostream>
#include <string>

#include "internal/ship/row_selection.h"
#include "internal/ship/upsert_batch.h"

namespace valdrith::ship {

// The live tables that the files write.
struct ShipTargets {
  std::string items = "item_template";
  std::string spells = "spell_dbc";
};

// What the head says the files were made from.
struct ShipSource {
  std::string listPath;
  std::string logPath;
  int64_t tier = 0;
  std::string database;  // the world database the rows were read from, and its host
  std::string host;
  std::string writtenAt;
  std::string runStart;  // the date and time of the run's first log line, as logged
};

// The undo tables of a run that started at `runStart` ("2027/01/04 05:12:33"): named after
// that time, so that every file written for one run keeps into the same tables.
UndoTables UndoTablesOf(const std::string& runStart);

// The head of comments: what the file is, what it was made from, the counts, and (for the
// patch) every row left out with its line and why.
void WriteHead(std::ostream& out, std::string_view what, const ShipSource& source,
               const ShipTargets& targets, const UndoTables& undo, const Selection& selection,
               bool listLeftOut);

// The session's settings kept in user variables, then set for the file: strict, so that a
// value the live column cannot take fails the transaction rather than being cut, and utf8mb4
// for the client.
void WriteSessionStart(std::ostream& out);
// The session's settings as they were before the file.
void WriteSessionEnd(std::ostream& out);

}  // namespace valdrith::ship
