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
#include "internal/platform/run_stop.h"

namespace valdrith::pass {

// What a row left for the run to report at its place in the list.
struct FinishedRow {
  RowOutcome outcome;
  std::string lines;  // its log lines, held until then
};

// The order of a list's rows while several connections run them, so that they end as one
// connection would leave them:
// - Rows are taken up in list order, at most `window` beyond the first row not yet reported.
// - A row writes only once every earlier row has passed its scaling stage (so that a row that
//   ends the run there, or before its reads, ends it with no later row written) and every
//   earlier row that shares a key with it (an entry or a spell copy), or whose write has failed
//   (its rollback may end the run), is over. Its writes and
//   its COMMIT then go together: no row waits in the tool while it holds locks, so every wait
//   between rows is one the server sees, and a deadlock has a victim.
// - Once the run is stopped (run_stop.h), no row is taken up and no row begins its writes; the
//   rows taken up end, and come back in order.
// - A row that lost a deadlock or a lock wait runs again alone: after every earlier row is
//   over, once no other row is being written, while later rows hold back their writes.
// Finished rows come back in list order for their lines and counts.
class RowScheduler {
 public:
  RowScheduler(size_t rowCount, size_t window);

  // The next row to take up, once the window has room for it; nullopt once every row is taken
  // or the run has ended, or been stopped (run_stop.h).
  std::optional<size_t> Take();
  // The turn of a taken row's writes.
  std::unique_ptr<RowTurn> TurnOf(size_t row);
  // The taken row is over.
  void Finish(size_t row, FinishedRow finished);
  // The next row in list order, once it is over; nullopt after the last row, or once the run
  // has ended or been stopped and every row taken up is given back.
  std::optional<FinishedRow> NextInOrder();
  // How many rows have been taken up.
  size_t TakenCount();

 private:
  class Turn;

  struct Slot {
    bool keysKnown = false;  // past its scaling stage, or over
    RowKeys keys;
    bool writing = false;
    bool failing = false;  // a write failed: its rollback may end the run
    bool over = false;
    std::optional<FinishedRow> finished;
  };

  Slot& At(size_t row) { return slots_[row - reported_]; }
  bool StoppedBefore(size_t row) const { return stop_ && *stop_ < row; }
  bool MayWrite(size_t row, const RowKeys& keys);
  bool EarlierRowsOver(size_t row);
  // Whether a row has ended the run, or the run has been stopped.
  bool Ended() const { return stop_ || platform::StopRequested(); }
  // Waits until `done` holds; a stop of the run is seen within kStopLatency, since no thread
  // of the run is told of it.
  template <typename Done>
  void Wait(std::unique_lock<std::mutex>& lock, Done done) {
    while (!done()) changed_.wait_for(lock, kStopLatency);
  }
  static constexpr std::chrono::milliseconds kStopLatency{50};

  std::mutex mutex_;
  std::condition_variable changed_;
  const size_t rowCount_;
  const size_t window_;
  size_t taken_ = 0;     // rows taken up
  size_t reported_ = 0;  // rows given back in order; slots_ starts with this one
  std::deque<Slot> slots_;
  std::optional<size_t> stop_;   // the first row that ends the run
  std::optional<size_t> alone_;  // the row that runs alone
  int writers_ = 0;              // rows whose transaction is open
};

}  // namespace valdrith::pass
