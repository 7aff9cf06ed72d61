// The run's pass over its list, on one connection or several.
#include "internal/pass/item_pass.h"

#include <fmt/format.h>

#include <thread>

#include "internal/pass/in_flight_rows.h"
#include "internal/pass/read_window.h"
#include "internal/pass/row_scheduler.h"
#include "internal/platform/log.h"
#include "internal/platform/outage_note.h"
#include "internal/platform/run_stop.h"
#include "internal/platform/status_line.h"

namespace valdrith::pass {

using db::mysql::DbItemCsv;
using db::mysql::MySqlDb;

namespace {

// How many rows each connection may have taken up beyond the first row not yet reported.
constexpr size_t kWindowPerConnection = 4;

// One row on its connection, after the hook that makes the connection ready for it, its
// stored item and spells answered from what was read ahead. A row that ends without writing
// leaves no read transaction behind while the connection waits for its next row; the window
// after the row's own is read then, unless it is read already or the run is stopping.
RowOutcome RunRow(MySqlDb& mysqlDb, const ItemList& rows, size_t row, int64_t tier,
                  const BeforeRow& beforeRow, ReadWindows& windows, RowTurn* turn) {
  const DbItemCsv item = rows[row];
  std::optional<platform::OutageNote> outage;
  if (mysqlDb.Lost()) outage.emplace(platform::StderrStatusLine());
  if (auto ready = beforeRow(mysqlDb); !ready) {
    if (platform::StopRequested()) return HaltedRow(item);  // the stop ended the wait
    RowOutcome lost;
    lost.runEnding = ConnectionGone(ready.error(), item);
    return lost;
  }
  outage.reset();
  mysqlDb.AnswerFrom(windows.For(row, mysqlDb));
  RowOutcome outcome = ProcessRow(mysqlDb, item, tier, RowFrame::kTransaction, turn);
  mysqlDb.AnswerFrom(nullptr);
  if (!outcome.runEnding) {
    mysqlDb.EndReadTransaction();
    if (!platform::StopRequested()) windows.AheadOf(row, mysqlDb);
  }
  return outcome;
}

// Each row after the one before it, its lines written as they come.
PassEnd RunOneByOne(const ItemList& rows, MySqlDb& mysqlDb, int64_t tier,
                    const BeforeRow& beforeRow) {
  PassEnd end;
  end.tally.rows = static_cast<int64_t>(rows.size());
  ReadWindows windows(rows);
  for (size_t row = 0; row < rows.size(); ++row) {
    if (platform::StopRequested()) {
      end.haltedBefore = row;
      return end;
    }
    const RowOutcome outcome = RunRow(mysqlDb, rows, row, tier, beforeRow, windows, nullptr);
    if (outcome.runEnding) {
      end.runEnding = outcome.runEnding;
      return end;
    }
    end.tally.Count(outcome);
    platform::StderrStatusLine().Tick();
  }
  return end;
}

// One thread per connection, for the connection's whole life, takes up rows in list order; this
// thread writes each row's lines and counts it at its place in the list.
PassEnd RunSpread(const ItemList& rows,
                  const std::vector<std::shared_ptr<MySqlDb>>& connections, int64_t tier,
                  const BeforeRow& beforeRow) {
  RowScheduler scheduler(rows.size(), kWindowPerConnection * connections.size());
  ReadWindows windows(rows);
  PassEnd end;
  end.tally.rows = static_cast<int64_t>(rows.size());
  {
    std::vector<std::jthread> workers;
    for (const std::shared_ptr<MySqlDb>& connection : connections) {
      workers.emplace_back([&scheduler, &rows, &beforeRow, &windows, tier,
                            mysqlDb = connection.get()] {
        // The item's spell list reaches this connection too.
        const db::mysql::ThreadDb own(*mysqlDb);
        while (const std::optional<size_t> row = scheduler.Take()) {
          FinishedRow finished;
          {
            platform::HeldLines lines;
            const std::unique_ptr<RowTurn> turn = scheduler.TurnOf(*row);
            finished.outcome = RunRow(*mysqlDb, rows, *row, tier, beforeRow, windows, turn.get());
            finished.lines = lines.Take();
          }
          scheduler.Finish(*row, std::move(finished));
        }
      });
    }
    while (std::optional<FinishedRow> finished = scheduler.NextInOrder()) {
      platform::WriteLines(finished->lines);
      if (finished->outcome.runEnding) {
        end.runEnding = std::move(finished->outcome.runEnding);
        break;
      }
      end.tally.Count(finished->outcome);
      platform::StderrStatusLine().Tick();
    }
    // After a row that ends the run, the rows that other connections have taken up write
    // nothing more; those that were already writing when a row's write failed, and its
    // rollback was then refused, are in the log, before the fatal line.
    while (std::optional<FinishedRow> later = scheduler.NextInOrder()) {
      if (later->outcome.stored || later->outcome.writeFailure) platform::WriteLines(later->lines);
    }
  }
  const size_t taken = scheduler.TakenCount();
  if (!end.runEnding && taken < rows.size()) end.haltedBefore = taken;
  return end;
}

}  // namespace

void PassTally::Count(const RowOutcome& outcome) {
  if (outcome.stored) {
    ++stored;
  } else if (outcome.writeFailure) {
    ++failed;
  } else {
    ++skipped;
  }
}

std::string TallyText(const PassTally& tally) {
  const int64_t processed = tally.stored + tally.failed + tally.skipped;
  if (processed < tally.rows) {
    return fmt::format(
        "Processed {} of {} rows: {} stored, {} failed, {} skipped, {} not processed", processed,
        tally.rows, tally.stored, tally.failed, tally.skipped, tally.rows - processed);
  }
  if (tally.failed == 0) {
    return fmt::format("Processed {} rows: {} stored, {} skipped", tally.rows, tally.stored,
                       tally.skipped);
  }
  return fmt::format("Processed {} rows: {} stored, {} failed, {} skipped", tally.rows,
                     tally.stored, tally.failed, tally.skipped);
}

PassEnd RunItemPass(const ItemList& rows,
                    const std::vector<std::shared_ptr<MySqlDb>>& connections, int64_t tier,
                    const BeforeRow& beforeRow) {
  // A hurried stop cuts the rows that have not sent their commit.
  platform::OnHurry([] { RunInFlight().CutAll(); });
  PassEnd end = connections.size() == 1 ? RunOneByOne(rows, *connections.front(), tier, beforeRow)
                                        : RunSpread(rows, connections, tier, beforeRow);
  platform::OnHurry(nullptr);
  return end;
}

}  // namespace valdrith::pass
