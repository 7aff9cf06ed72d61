#pragma once

#include <istream>
#include <string>

#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list.h"
#include "internal/report/page.h"

namespace valdrith::report {

// Reads each list row beside what the run's log (`log`, read from `logPath`; none without it)
// says of it, and adds it to the page. A log that is not of the list is logged, becomes a
// finding of the page, and tells nothing more. Answers whether every row was read in full
// and the log told each.
bool AddRunRows(PageWriter& page, db::mysql::MySqlDb& db, const pass::ItemList& list,
                std::istream* log, const std::string& logPath);

}  // namespace valdrith::report
