#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <optional>
#include <string>

#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list.h"
#include "internal/report/entry_writers.h"
#include "internal/report/page.h"
#include "internal/report/row_checks.h"

namespace valdrith::report {

// What the rows of the page add up to beyond the page itself.
struct RowsRead {
  bool complete = true;      // every row read in full, and the log told each
  size_t contradictions = 0; // rows and spell copies that the tables contradict
};

// Holds the list row `index`, with what the log says of it, against the tables and against the
// run's other rows of its entry (rows come in the list's order): sets its contradiction, its
// verdict on a lost commit, and whose values stand under its entry where they are not its own.
void JudgeRow(ReportRow& row, size_t index, RowChecks& checks, EntryWriters& writers);

// Reads each list row beside what the run's log (`log`, read from `logPath`; none without it)
// says of it, holds it against the tables (with `tier`, against what the pass computes from the
// stored sources at that tier), and adds it to the page, then the stored items outside the list
// that carry a spell copy of the run. A log that is not of the list is logged, becomes a
// finding of the page, and tells nothing more.
RowsRead AddRunRows(PageWriter& page, db::mysql::MySqlDb& db, const pass::ItemList& list,
                    std::istream* log, const std::string& logPath, std::optional<int64_t> tier);

}  // namespace valdrith::report
