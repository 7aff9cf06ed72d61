// Reads of the list's rows ahead of them, one window at a time, shared by the run's
// connections.

#include "internal/pass/read_window.h"

#include <algorithm>
#include <vector>

namespace valdrith::pass {

std::shared_ptr<const db::mysql::SourceReads> ReadWindows::For(size_t row,
                                                                db::mysql::MySqlDb& db) {
  const size_t window = row / kRowsPerReadWindow;
  std::unique_lock lock(mutex_);
  if (windows_.try_emplace(window).second) {
    lock.unlock();
    std::shared_ptr<const db::mysql::SourceReads> reads = Read(window, db);
    lock.lock();
    Window& read = windows_[window];
    read.read = true;
    read.reads = reads;
    std::erase_if(windows_, [window](const auto& held) {
      return held.first + 1 < window && held.second.read;
    });
    changed_.notify_all();
    return reads;
  }
  changed_.wait(lock, [&] {
    const auto held = windows_.find(window);
    return held == windows_.end() || held->second.read;
  });
  const auto held = windows_.find(window);
  // Gone already: a straggler of an old window reads its keys itself.
  return held == windows_.end() ? nullptr : held->second.reads;
}

void ReadWindows::AheadOf(size_t row, db::mysql::MySqlDb& db) {
  const size_t next = (row / kRowsPerReadWindow + 1) * kRowsPerReadWindow;
  if (next >= rows_.size()) return;
  {
    const std::lock_guard lock(mutex_);
    if (windows_.contains(next / kRowsPerReadWindow)) return;
  }
  (void)For(next, db);
}

std::shared_ptr<const db::mysql::SourceReads> ReadWindows::Read(size_t window,
                                                                 db::mysql::MySqlDb& db) {
  const size_t first = window * kRowsPerReadWindow;
  const size_t end = std::min(rows_.size(), first + kRowsPerReadWindow);
  std::vector<db::mysql::DbItemCsv> rows;
  rows.reserve(end - first);
  for (size_t row = first; row < end; ++row) rows.push_back(rows_[row]);
  auto reads = db.ReadSourcesAhead(rows);
  return reads ? *reads : nullptr;
}

}  // namespace valdrith::pass
