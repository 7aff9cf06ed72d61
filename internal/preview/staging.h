#pragma once

#include <mysql.h>

#include <optional>
#include <string>

#include "internal/db/mysql/connection.h"
#include "internal/pass/row_writes.h"
#include "internal/platform/error.h"
#include "internal/preview/findings.h"
#include "internal/preview/list_world.h"

namespace valdrith::preview {

// Where the preview writes what the pass stages.
enum class StagingKind {
  // Into copies of the destination tables that only the preview's session sees (temporary
  // tables of the same names, which shadow the tables themselves), seeded with the rows that
  // the list's entries and spell copies touch. Each row runs in a transaction of its own, as in
  // a run, and holds its locks no longer than a run's row; the copies go with the session.
  kPrivateCopies,
  // Into the destination tables themselves, in one transaction rolled back at the end, each row
  // under a savepoint: for destinations with triggers, which a temporary table cannot have, so
  // that they fire as in a run. The rows' locks are held until the preview ends.
  kInPlace,
};

struct StagingPlan {
  StagingKind kind = StagingKind::kPrivateCopies;
  // Why no preview can be made: a trigger on a destination writes to a table that cannot roll
  // back, where its writes would stay.
  std::optional<std::string> refusal;
  Findings findings;  // what the choice means for the preview's rows
  // The server's session that holds the staging, once it has begun: the private copies and the
  // in-place transaction exist in that session alone.
  unsigned long session = 0;

  // Whether the connection is still that session. Should it have been replaced (a reconnect),
  // the copies or the transaction went with the old session, and the next row's writes would
  // reach the tables themselves.
  bool StillStaged(MYSQL* connection) const;

  // How each row's writes are bracketed, as in a run or under a savepoint.
  pass::RowFrame RowFrame() const;
  // The statements around the rows after the run's end, which run one after another as a run
  // would run them without the rows that end it, and whose writes are all undone at the end.
  std::string_view BeginAfterRunEnd() const;
  std::string_view EndAfterRunEnd() const;
};

// Looks at the destinations' triggers, before anything is written.
platform::Result<StagingPlan> PlanStaging(MYSQL* connection);

// Opens the staging: the private copies, seeded and checked to shadow the tables, or the one
// transaction of in-place staging. Its failure ends the preview before any row.
platform::Status BeginStaging(StagingPlan& plan, db::mysql::MySqlDb& db, MYSQL* connection,
                              const ListWorld& world);

// Ends it, once the page has read what was staged: drops the private copies, or rolls the
// transaction back.
platform::Status EndStaging(const StagingPlan& plan, db::mysql::MySqlDb& db);

}  // namespace valdrith::preview
