#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "internal/pass/row_pass.h"
#include "internal/pass/row_writes.h"

namespace valdrith::pass {

// What a row left for the run to report at its place in the list.
struct FinishedRow {
  RowOutcome outcome;
  std::string lines;  // its log lines, held until then
};

// The order of a list's rows while several connections run them, so that they end as one
// connection would leave them:
// - Rows are taken up in list order, at most `window` beyond the first row not yet reported.
// - A row writes only once every earlier row knows its keys, and every earlier row that shares
//   a key with it (an entry or a spell copy) is over.
// - A row commits only once every earlier row is settled: over, or about to commit. A row that
//   ends the run settles it there; the rows after it roll back and are not processed.
// - A row that has written and waits for its turn gives way (rolls back, and writes again once
//   that row is settled) when the row whose turn it is has been writing for long: that row may
//   wait on its locks, a wait that the server cannot see.
// - A row that lost a deadlock or a lock wait runs again alone: after every earlier row is
//   settled, once no other row holds locks, while later rows hold back their writes.
// Finished rows come back in list order for their lines and counts.
class RowScheduler {
 public:
  RowScheduler(size_t rowCount, size_t window);

  // The next row to take up, once the window has room for it; nullopt once every row is taken
  // or the run has ended.
  std::optional<size_t> Take();
  // The turn of a taken row's writes.
  std::unique_ptr<CommitTurn> TurnOf(size_t row);
  // The taken row is over.
  void Finish(size_t row, FinishedRow finished);
  // The next row in list order, once it is over; nullopt after the last row.
  std::optional<FinishedRow> NextInOrder();

 private:
  class Turn;
  using Clock = std::chrono::steady_clock;

  struct Slot {
    bool keysKnown = false;
    RowKeys keys;
    bool settled = false;
    bool holdsLocks = false;
    bool waitsForTurn = false;
    Clock::time_point writingSince{};
    bool over = false;
    std::optional<FinishedRow> finished;
  };

  Slot& At(size_t row) { return slots_[row - reported_]; }
  void Settle(size_t row);
  bool StoppedBefore(size_t row) const { return stop_ && *stop_ < row; }
  bool KeysFree(size_t row, const RowKeys& keys);
  // How long the row whose turn it is may write before the rows waiting behind it give way.
  Clock::duration Patience() const;
  void NoteWriteTime(Clock::duration taken);

  std::mutex mutex_;
  std::condition_variable changed_;
  const size_t rowCount_;
  const size_t window_;
  size_t taken_ = 0;     // rows taken up
  size_t reported_ = 0;  // rows given back in order; slots_ starts with this one
  size_t settled_ = 0;   // every row before this one is settled
  std::deque<Slot> slots_;
  std::optional<size_t> stop_;   // the first row that ends the run
  std::optional<size_t> alone_;  // the row that runs alone
  int lockHolders_ = 0;
  std::optional<Clock::duration> typicalWrite_;
};

}  // namespace valdrith::pass
