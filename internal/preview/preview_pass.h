#pragma once

#include <cstdint>
#include <vector>

#include "internal/preview/findings.h"
#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list.h"
#include "internal/pass/row_log.h"

namespace valdrith::preview {

// What the rows of the list would come to.
struct PassSummary {
  bool runEnds = false;  // a row would end the run, and the rows from it on would not be done
  // The server rolled the preview's transaction back (a deadlock, or a write from another node
  // of a cluster): the pass ended there, and the rows after it were not tried.
  bool rolledBack = false;
  // What became of each row, in the list's order, by its log lines; a run-ending row is not
  // processed (the preview goes on after it).
  std::vector<pass::RowRecord> rows;

  // Whether a run would store every row and reach its end.
  bool AllStored() const;
};

// Runs every row of the list as a run would, each under a savepoint of the transaction that
// the caller holds open, so that later rows see what earlier ones wrote; the log lines are a
// run's. A row that would end the run is reported, and the rows after it are still tried, so
// that their findings show too. Adds the findings of each row to `findings`. Once the server has
// rolled the transaction back, the pass ends with a finding: the rows staged before are gone, so
// the later rows would be previewed against other tables than a run's, and on a node of a
// cluster the session may leave the next statement unanswered.
PassSummary RunPreviewPass(db::mysql::MySqlDb& db, const pass::ItemList& list, int64_t tier,
                           Findings& findings);

}  // namespace valdrith::preview
