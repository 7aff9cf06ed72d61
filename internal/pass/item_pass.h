#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/row_records.h"
#include "internal/pass/item_list.h"
#include "internal/pass/row_pass.h"
#include "internal/platform/error.h"

namespace valdrith::pass {

// Called before each row on the connection that will run it; an error ends the run before that
// row (kConnectionGoneLine). With several connections it is called from each connection's
// own thread.
using BeforeRow = std::function<platform::Status(db::mysql::MySqlDb&)>;

// What became of a run's rows, counted in list order.
struct PassTally {
  int64_t rows = 0;     // in the list
  int64_t stored = 0;
  int64_t failed = 0;   // a write failed, or the commit: the row was rolled back or may be
  int64_t skipped = 0;  // given up before any write
  void Count(const RowOutcome& outcome);
};

// The summary line for a person watching the run; it names failed rows only when there are, and
// the rows not processed when a stop left some.
std::string TallyText(const PassTally& tally);

struct PassEnd {
  PassTally tally;
  // The fatal line's text of the row that ended the run, if one did.
  std::optional<platform::Error> runEnding;
  // The first row that the run's stop (run_stop.h) left untaken, if one did: every row before it
  // was taken up and has its lines.
  std::optional<size_t> haltedBefore;
};

// Runs the list's rows, in list order, over the connections, and ticks the terminal's status
// line for each. With one connection every row runs after the one before it. With several,
// the rows are spread over them (RowScheduler) and each row's lines are written together at
// its place in the list: the rows end as one connection would leave them, with the same lines.
// The run stops at a row that ends it, with no row after it stored. A stopped run takes up no
// new row, and begins no row's writes; a hurried stop cuts the rows that have not sent their
// commit (InFlightRows).
PassEnd RunItemPass(const ItemList& rows,
                    const std::vector<std::shared_ptr<db::mysql::MySqlDb>>& connections,
                    int64_t tier, const BeforeRow& beforeRow);

}  // namespace valdrith::pass
