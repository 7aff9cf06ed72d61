// One list row through the pass, and its attempts.
#include "internal/pass/row_pass.h"

#include <fmt/format.h>

#include <vector>

#include "internal/config/modifiers.h"
#include "internal/db/mysql/row_records.h"
#include "internal/db/mysql/row_script.h"
#include "internal/items/item.h"
#include "internal/pass/in_flight_rows.h"
#include "internal/pass/row_lines.h"
#include "internal/pass/scaling_stage.h"
#include "internal/pass/spell_pass.h"
#include "internal/platform/log.h"
#include "internal/platform/numbers.h"
#include "internal/platform/outage_note.h"
#include "internal/platform/retry_pause.h"
#include "internal/platform/run_stop.h"
#include "internal/platform/status_line.h"

namespace valdrith::pass {

using db::mysql::ItemEntryOffset;

namespace {

// How many attempts of a row a lost connection may cut off before they count as the row's.
constexpr int kMostCutOffAttempts = 10;

// A row given up on a read; run again once its lost connection is back. (A read that waited
// for a lock or lost a deadlock has been read again already.)
RowOutcome FailedRead(const platform::Error& error, RowFrame frame) {
  RowOutcome outcome;
  outcome.worthAnotherAttempt =
      frame == RowFrame::kTransaction && db::mysql::LosesConnection(error.Code());
  return outcome;
}

RowOutcome ProcessRowOnce(db::mysql::MySqlDb& mysqlDb, const db::mysql::DbItemCsv& item,
                          int64_t tier, RowFrame frame, RowTurn* turn) {
  auto dbItem = mysqlDb.ConvertCsvToDbItem(item);
  if (!dbItem) {
    VLOG(kConvertFailedLine, item.Entry, item.Name,
         dbItem.error().Message());
    return FailedRead(dbItem.error(), frame);
  }
  const int64_t originalEntry = platform::WrappingSub(item.Entry, ItemEntryOffset);
  items::Item newItem = items::ItemFromDbItem(*dbItem);
  // The second read of the stored item travels with the reads of its spells, unless the
  // scaling stage may end the run before the spells are read.
  const std::vector<int64_t> spellIds =
      MayEndRun(newItem) ? std::vector<int64_t>() : newItem.NamedSpellIds();
  mysqlDb.PrefetchItemAndSpells(originalEntry, spellIds);
  auto originalItem = mysqlDb.GetItem(originalEntry);
  if (!originalItem) {
    VLOG(kOriginalMissingLine, originalEntry, item.Name,
         originalItem.error().Message());
    return FailedRead(originalItem.error(), frame);
  }
  RowOutcome outcome;
  if (newItem.Quality && !config::QualityModifiers(*newItem.Quality)) {
    outcome.qualityWithoutModifier = newItem.Quality;
  }
  outcome.runEnding = RunItemScalingStage(newItem, item, *originalItem, tier, &outcome.damageKept);
  if (outcome.runEnding) return outcome;
  if (platform::StopRequested()) return HaltedRow(item);
  RowWrites writes(mysqlDb, item, frame, turn);
  if (auto spells = RunSpellPass(newItem, item, *originalItem, tier, writes); !spells) {
    outcome.worthAnotherAttempt = FailedRead(spells.error(), frame).worthAnotherAttempt;
    return outcome;
  }

  newItem.Entry = item.Entry;
  writes.AddItem(originalEntry, newItem);
  outcome.stored = writes.Run();  // it logs the row's outcome
  outcome.runEnding = writes.RunEnding();
  outcome.writeFailure = writes.Failure();
  outcome.stopped = writes.Stopped();
  outcome.standingLines = writes.TakeStandingLines();
  if (outcome.stopped && platform::StopRequested()) {
    platform::KeepLines(outcome.standingLines);
    return HaltedRow(item);
  }
  // With a turn the writes have been run again already, but for a lost connection.
  outcome.worthAnotherAttempt =
      writes.WorthAnotherAttempt() && (turn == nullptr || mysqlDb.Lost());
  return outcome;
}

}  // namespace

RowOutcome HaltedRow(const db::mysql::DbItemCsv& item) {
  VLOG(kHaltedLine, item.Entry, item.Name);
  return RowOutcome{};
}

platform::Error ConnectionGone(const platform::Error& error, const db::mysql::DbItemCsv& item) {
  return platform::Error(
      fmt::format(fmt::runtime(kConnectionGoneLine), error.Message(), item.Entry, item.Name));
}

RowOutcome ProcessRow(db::mysql::MySqlDb& mysqlDb, const db::mysql::DbItemCsv& item, int64_t tier,
                      RowFrame frame, RowTurn* turn) {
  int cutOff = 0;  // attempts cut off by a lost connection, which do not count
  for (int attempt = 0;; ++attempt) {
    {
      platform::HeldLines lines;
      const InFlight flight(mysqlDb);
      RowOutcome outcome = ProcessRowOnce(mysqlDb, item, tier, frame, turn);
      // An attempt that lost its connection (the lines of a reconnect made while its commit
      // was settled stand for one too) is no failure of the row: it does not count, up to a
      // bound, since the reconnect's own window ends a connection that never comes back.
      if (outcome.worthAnotherAttempt && (mysqlDb.Lost() || !outcome.standingLines.empty()) &&
          cutOff < kMostCutOffAttempts) {
        ++cutOff;
        --attempt;
      }
      // A stopped run begins no more attempts: the row stands as this one left it.
      if (!outcome.worthAnotherAttempt || attempt == platform::kMoreAttempts ||
          platform::StopRequested()) {
        platform::KeepLines(outcome.standingLines);
        return outcome;
      }
      lines.Discard();
      platform::KeepLines(outcome.standingLines);
    }
    // Between two attempts, so that the lines of a reconnect stand in the log.
    if (!mysqlDb.Lost()) {
      platform::PauseBeforeAnotherAttempt();
      continue;
    }
    const platform::OutageNote note(platform::StderrStatusLine());
    if (auto restored = mysqlDb.RestoreIfLost(); !restored) {
      if (platform::StopRequested()) return HaltedRow(item);  // the stop ended the wait
      RowOutcome gone;
      gone.runEnding = ConnectionGone(restored.error(), item);
      return gone;
    }
  }
}

}  // namespace valdrith::pass
