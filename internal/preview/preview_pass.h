// The preview's pass over the list, and what the rows would come to.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list.h"
#include "internal/pass/row_log.h"
#include "internal/preview/findings.h"
#include "internal/preview/list_world.h"
#include "internal/preview/staging.h"

namespace valdrith::preview {

// What the rows of the list would come to.
struct PassSummary {
  std::optional<size_t> endRow;  // the row at which the run would end, if one would
  // Staged in place, the server rolled the preview's transaction back (a deadlock, or a write
  // from another node of a cluster): the pass ended there, and the rows after it were not tried.
  bool rolledBack = false;
  // What became of each row, in the list's order, as a run would leave it: from the row that
  // ends the run on, rows are not processed (the row itself failed, should the server have
  // refused to roll it back).
  std::vector<pass::RowRecord> rows;

  // Whether a run would store every row and reach its end.
  bool AllStored() const;
};

// Runs the rows of the list as a run would, staged as `plan` says, with a run's log lines on
// standard error, the fatal line of a row that ends the run included. The rows after that one
// are still previewed for findings, without log lines, one after another as a run would run
// them were the rows before them that end the run left out (so every further row that would end
// it is found too), in a frame whose writes are all undone at the end of the pass, so that the
// staged rows are those the run would leave. Adds the findings of each row to `findings`. Staged in place, once the server has rolled the transaction back, the pass
// ends with a finding: the rows staged before are gone, so the later rows would be previewed
// against other tables than a run's, and on a node of a cluster the session may leave the next
// statement unanswered.
PassSummary RunPreviewPass(db::mysql::MySqlDb& db, const pass::ItemList& list, int64_t tier,
                           const StagingPlan& plan, const ListWorld& world, Findings& findings);

}  // namespace valdrith::preview
