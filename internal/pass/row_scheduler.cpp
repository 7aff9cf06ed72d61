#include "internal/pass/row_scheduler.h"

#include <algorithm>

namespace valdrith::pass {

namespace {

// The least patience, and how many times a typical row's writes the row whose turn it is may
// take before the rows behind it give way.
constexpr auto kLeastPatience = std::chrono::milliseconds(10);
constexpr int kPatienceInWrites = 4;
// A wait for the turn looks again after this long even when nothing has changed.
constexpr auto kLookAgain = std::chrono::milliseconds(100);

bool ShareAKey(const RowKeys& a, const RowKeys& b) {
  if (a.entry == b.entry) return true;
  return std::ranges::any_of(a.spellCopies, [&b](int64_t id) {
    return std::ranges::find(b.spellCopies, id) != b.spellCopies.end();
  });
}

}  // namespace

class RowScheduler::Turn final : public CommitTurn {
 public:
  Turn(RowScheduler& scheduler, size_t row) : scheduler_(scheduler), row_(row) {}

  bool AwaitKeys(const RowKeys& keys) override {
    std::unique_lock lock(scheduler_.mutex_);
    Slot& slot = scheduler_.At(row_);
    slot.keys = keys;
    slot.keysKnown = true;
    scheduler_.changed_.notify_all();
    scheduler_.changed_.wait(lock, [&] {
      return scheduler_.StoppedBefore(row_) || scheduler_.KeysFree(row_, keys);
    });
    return !scheduler_.StoppedBefore(row_);
  }

  void BeforeWrites() override {
    std::unique_lock lock(scheduler_.mutex_);
    scheduler_.changed_.wait(lock, [&] { return !scheduler_.alone_ || *scheduler_.alone_ >= row_; });
    Slot& slot = scheduler_.At(row_);
    slot.holdsLocks = true;
    slot.waitsForTurn = false;
    slot.writingSince = Clock::now();
    ++scheduler_.lockHolders_;
  }

  Verdict AwaitCommit() override {
    std::unique_lock lock(scheduler_.mutex_);
    Slot& slot = scheduler_.At(row_);
    slot.waitsForTurn = true;
    scheduler_.NoteWriteTime(Clock::now() - slot.writingSince);
    scheduler_.changed_.notify_all();
    for (;;) {
      if (scheduler_.StoppedBefore(row_)) return Verdict::kStop;
      if (scheduler_.settled_ >= row_) {
        scheduler_.Settle(row_);
        return Verdict::kCommit;
      }
      if (scheduler_.alone_ && *scheduler_.alone_ < row_) {
        yieldedTo_ = *scheduler_.alone_;
        return Verdict::kYield;
      }
      // The row whose turn it is, still writing.
      const size_t head = scheduler_.settled_;
      const Slot& first = scheduler_.At(head);
      Clock::time_point lookAgain = Clock::now() + kLookAgain;
      if (first.holdsLocks && !first.waitsForTurn) {
        const Clock::time_point givesWay = first.writingSince + scheduler_.Patience();
        if (Clock::now() >= givesWay) {
          yieldedTo_ = head;
          return Verdict::kYield;
        }
        lookAgain = std::min(lookAgain, givesWay);
      }
      scheduler_.changed_.wait_until(lock, lookAgain);
    }
  }

  void AfterWrites() override {
    std::unique_lock lock(scheduler_.mutex_);
    Slot& slot = scheduler_.At(row_);
    slot.holdsLocks = false;
    slot.waitsForTurn = false;
    --scheduler_.lockHolders_;
    scheduler_.changed_.notify_all();
  }

  void AwaitYieldedTo() override {
    std::unique_lock lock(scheduler_.mutex_);
    scheduler_.changed_.wait(lock, [&] {
      return scheduler_.StoppedBefore(row_) || scheduler_.settled_ > yieldedTo_;
    });
  }

  void AwaitAlone() override {
    std::unique_lock lock(scheduler_.mutex_);
    scheduler_.changed_.wait(lock, [&] {
      return scheduler_.StoppedBefore(row_) || scheduler_.settled_ >= row_;
    });
    if (scheduler_.StoppedBefore(row_)) return;
    scheduler_.alone_ = row_;
    scheduler_.changed_.notify_all();
    scheduler_.changed_.wait(lock, [&] { return scheduler_.lockHolders_ == 0; });
  }

 private:
  RowScheduler& scheduler_;
  const size_t row_;
  size_t yieldedTo_ = 0;
};

RowScheduler::RowScheduler(size_t rowCount, size_t window)
    : rowCount_(rowCount), window_(std::max<size_t>(window, 1)) {}

std::optional<size_t> RowScheduler::Take() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return stop_ || taken_ >= rowCount_ || taken_ < reported_ + window_;
  });
  if (stop_ || taken_ >= rowCount_) return std::nullopt;
  slots_.emplace_back();
  return taken_++;
}

std::unique_ptr<CommitTurn> RowScheduler::TurnOf(size_t row) {
  return std::make_unique<Turn>(*this, row);
}

bool RowScheduler::KeysFree(size_t row, const RowKeys& keys) {
  for (size_t earlier = reported_; earlier < row; ++earlier) {
    const Slot& slot = At(earlier);
    if (!slot.keysKnown) return false;
    if (!slot.over && ShareAKey(slot.keys, keys)) return false;
  }
  return true;
}

void RowScheduler::Settle(size_t row) {
  At(row).settled = true;
  if (alone_ == row) alone_.reset();
  while (settled_ < taken_ && At(settled_).settled) ++settled_;
  changed_.notify_all();
}

void RowScheduler::Finish(size_t row, FinishedRow finished) {
  std::unique_lock lock(mutex_);
  Slot& slot = At(row);
  if (finished.outcome.runEnding && (!stop_ || row < *stop_)) stop_ = row;
  slot.keysKnown = true;
  slot.over = true;
  slot.finished = std::move(finished);
  Settle(row);
}

std::optional<FinishedRow> RowScheduler::NextInOrder() {
  std::unique_lock lock(mutex_);
  if (reported_ >= rowCount_) return std::nullopt;
  changed_.wait(lock, [&] { return reported_ < taken_ && slots_.front().over; });
  FinishedRow finished = std::move(*slots_.front().finished);
  slots_.pop_front();
  ++reported_;
  changed_.notify_all();
  return finished;
}

RowScheduler::Clock::duration RowScheduler::Patience() const {
  const Clock::duration typical = typicalWrite_.value_or(Clock::duration::zero());
  return std::max<Clock::duration>(kLeastPatience, kPatienceInWrites * typical);
}

void RowScheduler::NoteWriteTime(Clock::duration taken) {
  // A row held up by another's locks would stretch the measure: it counts at most twice the
  // patience of the moment.
  if (!typicalWrite_) {
    typicalWrite_ = taken;
    return;
  }
  const Clock::duration counted = std::min<Clock::duration>(taken, 2 * Patience());
  typicalWrite_ = (*typicalWrite_ * 7 + counted) / 8;
}

}  // namespace valdrith::pass
