#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/db_item_csv.h"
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
};

// One list row through the pass: the merge onto the stored item, the scaling stage, the spell
// pass and the row's writes, logging each step as it goes. With a `turn`, the row's writes keep
// to the list's order among rows that run beside it (RowWrites).
RowOutcome ProcessRow(db::mysql::MySqlDb& mysqlDb, const db::mysql::DbItemCsv& item, int64_t tier,
                      RowFrame frame = RowFrame::kTransaction, RowTurn* turn = nullptr);

}  // namespace valdrith::pass
