#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/row_records.h"
#include "internal/pass/row_writes.h"
#include "internal/platform/error.h"

namespace valdrith::pass {

// What became of one list row.
struct RowOutcome {
  bool stored = false;
  // Set when the run cannot go on: the row met a weapon whose damage modifier cannot be formed
  // (neither it nor any row after it is processed), or the server would not roll back the row's
  // failed writes (they go when the connection closes). The text is the fatal line's.
  std::optional<platform::Error> runEnding;
  // The error of the write that failed the row, if one did.
  std::optional<platform::Error> writeFailure;
  // What the row's pass met and passed over, which a run leaves as it stands: the new item's
  // quality when no modifier exists for it, and the line that says why a weapon keeps its
  // stored damage.
  std::optional<int64_t> qualityWithoutModifier;
  std::optional<std::string> damageKept;
  // An earlier row ended the run before this one could write: it is not processed.
  bool stopped = false;
  // Whether the row failed on an error that ended its transaction, or on a lost connection:
  // it may be run again.
  bool worthAnotherAttempt = false;
};

// One list row through the pass: the merge onto the stored item, the scaling stage, the spell
// pass and the row's writes, logging each step as it goes. A row that fails on a write that
// ended its transaction, or on a lock wait, is run again from its first read up to three more
// times, after a random pause of 10–100 ms, and so is a row whose connection was lost, once the
// connection is back (MySqlDb::RestoreIfLost; should it not come back, the row ends the run).
// Only the attempt that counts has lines, written once its transaction has ended, so that a
// stalled reader of standard error never holds the row's locks. Under a savepoint (the
// caller's transaction) a row is run again only after a lock wait timeout. With a `turn`, the
// row's writes keep to the list's order among rows that run beside it (RowWrites), which runs
// them again itself after a deadlock or a lock wait.
RowOutcome ProcessRow(db::mysql::MySqlDb& mysqlDb, const db::mysql::DbItemCsv& item, int64_t tier,
                      RowFrame frame = RowFrame::kTransaction, RowTurn* turn = nullptr);

// A row that the run's stop came to before its writes, or while its connection was being
// opened again: it is given up, and its end line says so.
RowOutcome HaltedRow(const db::mysql::DbItemCsv& item);

// The fatal line of a run whose connection could not be had again before `item`.
platform::Error ConnectionGone(const platform::Error& error, const db::mysql::DbItemCsv& item);

}  // namespace valdrith::pass
