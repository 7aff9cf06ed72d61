#pragma once

#include <cstdint>

#include "cmd/valdrith-preview/findings.h"
#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list.h"

namespace valdrith::preview {

// What the rows of the list would come to.
struct PassSummary {
  size_t stored = 0;     // rows that a run would store
  size_t notStored = 0;  // rows that it would not
  bool runEnds = false;  // a row would end the run, and the rows from it on would not be done
};

// Runs every row of the list as a run would, each under a savepoint of the transaction that
// the caller holds open, so that later rows see what earlier ones wrote; the log lines are a
// run's. A row that would end the run is reported, and the rows after it are still tried, so
// that their findings show too. Adds the findings of each row to `findings`.
PassSummary RunPreviewPass(db::mysql::MySqlDb& db, const pass::ItemList& list, int64_t tier,
                           Findings& findings);

}  // namespace valdrith::preview
