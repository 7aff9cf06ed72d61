#pragma once

#include <array>
#include <string_view>

#include "internal/items/item.h"

// The log lines that tell what became of each list row. The pass writes them with these
// formats, and the report reads a run's log by the same table, so that no line can be added to
// the one and forgotten by the other.
//
// A row's lines come before its end line, and the next row's lines after it: every row that the
// pass takes up ends with exactly one of the end lines below. A run that cannot go on has one of
// the fatal lines (kRunEndingLines) as its last line instead, and no row after it has lines:
// a weapon without a damage modifier ends it before its row, a row whose writes the server
// would not roll back ends it after that row's failure lines, a connection that was lost and
// could not be had again ends it before the row it names. The lines of a reconnect between two
// rows (MySqlDb::RestoreIfLost) belong to the part of the row after them.

namespace valdrith::pass {

// What became of a row, by its end line.
enum class RowEnd {
  kStored,        // stored by this run
  kRolledBack,    // a write failed, and nothing of the row is stored
  kCommitFailed,  // its commit failed: the server may have kept it whole, or not at all
  kNotStarted,    // its transaction could not begin, so nothing of it was written
  kSkipped,       // given up before any write: no source item, a merge or read failure, no
                  // level or quality to scale its spells by
};

// The formats: the entry, the list row's name, then the reason where the line has one.
inline constexpr std::string_view kStoredLine = "Successfully wrote item {} - {} to database";
inline constexpr std::string_view kRolledBackLine =
    "Rolled back item {} - {}: nothing of it is stored";
inline constexpr std::string_view kCommitFailedLine = "Failed to commit item {} - {}: {}";
inline constexpr std::string_view kNotStartedLine = "Failed to start writing item {} - {}: {}";
inline constexpr std::string_view kConvertFailedLine =
    "Failed to convert item {} - {} to DbItem: {}";
// This one names the stored item's entry, the list row's entry less the entry offset.
inline constexpr std::string_view kOriginalMissingLine = "Failed to get original item {} - {}: {}";
inline constexpr std::string_view kSpellsFailedLine = "Failed to get spells for item {} - {}: {}";
inline constexpr std::string_view kSpellInputsMissingLine =
    "Cannot scale spells for item {} - {}: {} is not set";
// Which level ("the stored original item's ItemLevel" or "the new item's ItemLevel"), its value.
inline constexpr std::string_view kSpellLevelNotAboveZeroLine =
    "Cannot scale spells for item {} - {}: {} is {}, not above 0";

// A row that a stopped run had taken up, but that had begun no writes (or whose attempts so far
// were all rolled back), when the stop came.
inline constexpr std::string_view kHaltedLine =
    "Skipped item {} - {}: the run was stopped before its writes";

struct RowEndLine {
  RowEnd end;
  std::string_view format;
  bool namesSourceEntry;  // the entry is the stored item's, not the list row's
};

inline constexpr std::array<RowEndLine, 10> kRowEndLines{{
    {RowEnd::kStored, kStoredLine, false},
    {RowEnd::kRolledBack, kRolledBackLine, false},
    {RowEnd::kCommitFailed, kCommitFailedLine, false},
    {RowEnd::kNotStarted, kNotStartedLine, false},
    {RowEnd::kSkipped, kConvertFailedLine, false},
    {RowEnd::kSkipped, kOriginalMissingLine, true},
    {RowEnd::kSkipped, kSpellsFailedLine, false},
    {RowEnd::kSkipped, kSpellInputsMissingLine, false},
    {RowEnd::kSkipped, kSpellLevelNotAboveZeroLine, false},
    {RowEnd::kSkipped, kHaltedLine, false},
}};

// Lines inside a row's part that say why its writes failed; the end line follows them.
inline constexpr std::string_view kItemWriteFailedLine = "Failed to write item {} - {}: {}";
inline constexpr std::string_view kItemCopyFailedLine = "Failed to copy item {}: {}";  // source entry
inline constexpr std::string_view kSpellCopyFailedLine = "Failed to copy spell {}: {}";  // source ID
inline constexpr std::string_view kSpellWriteFailedLine = "Failed to write spell {}: {}";  // new ID

// The server no longer held the row's transaction open when its commit was due.
inline constexpr std::string_view kTransactionEndedLine =
    "Did not commit item {} - {}: the server ended its transaction before the commit ({})";

// A row that a stopped run rolled back, since it had not sent its commit when the stop was
// hurried: the reason.
inline constexpr std::string_view kCommitWithheldLine = "Did not commit item {} - {}: {}";

inline constexpr std::array<std::string_view, 6> kRowCauseLines{
    kItemWriteFailedLine, kItemCopyFailedLine,  kSpellCopyFailedLine,
    kSpellWriteFailedLine, kTransactionEndedLine, kCommitWithheldLine};

// The start of the fatal line that ends the run at a weapon without a damage modifier.
inline constexpr std::string_view kRunEndingPrefix = "Error getting DPS modifier: ";
static_assert(kRunEndingPrefix.starts_with(items::kDpsModifierFailure));

// The fatal line of a row whose rollback the server kept interrupting: the row's transaction may
// still be open, and the next row's would commit it. Ending the run closes the connection, and
// the server then discards the row's writes.
inline constexpr std::string_view kRollBackRefusedLine =
    "Failed to roll back item {} - {}: {}; the run ends here, and the server discards the row's "
    "writes as the connection closes";

// The fatal line of a run whose connection was lost and could not be had again (for a minute,
// on any of its hosts) before the row named: the last attempt's error, the row.
inline constexpr std::string_view kConnectionGoneLine =
    "Lost the connection to the database: {}; the run ends here, before item {} - {}";

// The last line of a run that a signal stopped before the row named: the signal's name. The rows
// before it that the run had taken up have their lines above it, in list order.
inline constexpr std::string_view kSignalStopLine =
    "Stopped by {}; the run ends here, before item {} - {}";

inline constexpr std::array<std::string_view, 4> kRunEndingLines{
    kRunEndingPrefix, kRollBackRefusedLine, kConnectionGoneLine, kSignalStopLine};

}  // namespace valdrith::pass
