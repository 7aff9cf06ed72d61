// The order of a list's rows while several connections run them.
#include "internal/pass/row_scheduler.h"

#include <algorithm>

#include "internal/platform/run_stop.h"

namespace valdrith::pass {

namespace {

// Compares each spell copy of one row with those of the other, so copies {3005009, 3005002} and
// {3005002} conflict even when the entries differ.
bool ShareAKey(const RowKeys& a, const RowKeys& b) {
  if (a.entry == b.entry) return true;
  return std::ranges::any_of(a.spellCopies, [&b](int64_t id) {
    return std::ranges::find(b.spellCopies, id) != b.spellCopies.end();
  });
}

}  // namespace

class RowScheduler::Turn final : public RowTurn {
 public:
  Turn(RowScheduler& scheduler, size_t row) : scheduler_(scheduler), row_(row) {}

  bool AwaitWrites(const RowKeys& keys) override {
    std::unique_lock lock(scheduler_.mutex_);
    Slot& slot = scheduler_.At(row_);
    // The keys are published before the wait, so a later row can judge its own conflicts while
    // this row still waits.
    slot.keys = keys;
    slot.keysKnown = true;
    scheduler_.changed_.notify_all();
    scheduler_.Wait(lock, [&] {
      return scheduler_.StoppedBefore(row_) || platform::StopRequested() ||
             scheduler_.MayWrite(row_, keys);
    });
    return !scheduler_.StoppedBefore(row_) && !platform::StopRequested();
  }

  void BeforeWrites() override {
    std::unique_lock lock(scheduler_.mutex_);
    // Rows before the lone row, and that row itself, pass: with `alone_` at 1, row 2 waits and row
    // 1 goes on. A stop also lets the row through, and it still counts as a writer, so AfterWrites
    // must follow.
    scheduler_.Wait(lock, [&] {
      return !scheduler_.alone_ || *scheduler_.alone_ >= row_ || platform::StopRequested();
    });
    scheduler_.At(row_).writing = true;
    ++scheduler_.writers_;
  }

  void Failing() override {
    const std::lock_guard lock(scheduler_.mutex_);
    // Nobody is notified, since this flag can only hold rows back, not release one.
    scheduler_.At(row_).failing = true;
  }

  void AfterWrites() override {
    const std::lock_guard lock(scheduler_.mutex_);
    scheduler_.At(row_).writing = false;
    --scheduler_.writers_;
    scheduler_.changed_.notify_all();
  }

  bool AwaitAlone() override {
    std::unique_lock lock(scheduler_.mutex_);
    scheduler_.Wait(lock, [&] {
      return scheduler_.StoppedBefore(row_) || platform::StopRequested() ||
             scheduler_.EarlierRowsOver(row_);
    });
    if (scheduler_.StoppedBefore(row_) || platform::StopRequested()) return false;
    // Set before the wait below, so that no later row starts writing while the writers drain. That
    // wait has no timeout and relies on the notification in AfterWrites.
    scheduler_.alone_ = row_;
    scheduler_.changed_.wait(lock, [&] { return scheduler_.writers_ == 0; });
    return true;
  }

 private:
  RowScheduler& scheduler_;
  const size_t row_;
};

// A window of 0 would leave Take without room for even the first row.
RowScheduler::RowScheduler(size_t rowCount, size_t window)
    : rowCount_(rowCount), window_(std::max<size_t>(window, 1)) {}

std::optional<size_t> RowScheduler::Take() {
  std::unique_lock lock(mutex_);
  Wait(lock, [&] {
    return Ended() || taken_ >= rowCount_ || taken_ < reported_ + window_;
  });
  if (Ended() || taken_ >= rowCount_) return std::nullopt;
  // The slot is added under the same lock as the count, because At finds a row by its distance
  // from `reported_`.
  slots_.emplace_back();
  return taken_++;
}

size_t RowScheduler::TakenCount() {
  const std::lock_guard lock(mutex_);
  return taken_;
}

std::unique_ptr<RowTurn> RowScheduler::TurnOf(size_t row) {
  return std::make_unique<Turn>(*this, row);
}

bool RowScheduler::MayWrite(size_t row, const RowKeys& keys) {
  // Rows before `reported_` are over and their slots are gone. The caller holds the mutex.
  for (size_t earlier = reported_; earlier < row; ++earlier) {
    const Slot& slot = At(earlier);
    if (!slot.keysKnown) return false;
    if (!slot.over && (slot.failing || ShareAKey(slot.keys, keys))) return false;
  }
  return true;
}

bool RowScheduler::EarlierRowsOver(size_t row) {
  for (size_t earlier = reported_; earlier < row; ++earlier) {
    if (!At(earlier).over) return false;
  }
  return true;
}

void RowScheduler::Finish(size_t row, FinishedRow finished) {
  const std::lock_guard lock(mutex_);
  Slot& slot = At(row);
  // The earliest ending row wins: if row 3 ends the run and then row 1 does, `stop_` becomes 1.
  if (finished.outcome.runEnding && (!stop_ || row < *stop_)) stop_ = row;
  if (alone_ == row) alone_.reset();
  // A row that ended before AwaitWrites published no keys; without this, MayWrite would refuse
  // every later row.
  slot.keysKnown = true;
  slot.over = true;
  slot.finished = std::move(finished);
  changed_.notify_all();
}

std::optional<FinishedRow> RowScheduler::NextInOrder() {
  std::unique_lock lock(mutex_);
  if (reported_ >= rowCount_) return std::nullopt;
  Wait(lock, [&] {
    // The count is checked first because `slots_` may be empty.
    return (reported_ < taken_ && slots_.front().over) || (Ended() && reported_ >= taken_);
  });
  if (reported_ >= taken_) return std::nullopt;
  FinishedRow finished = std::move(*slots_.front().finished);
  slots_.pop_front();
  ++reported_;
  changed_.notify_all();
  return finished;
}

}  // namespace valdrith::pass
