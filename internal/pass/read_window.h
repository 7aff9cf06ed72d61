#pragma once

// The list's rows read ahead, a window of rows at a time, on the connection that first needs a
// window, and shared by every connection of the run.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list.h"

namespace valdrith::pass {

// How many list rows one read ahead covers: two round trips (the stored items, then their
// spells) and the end of their read transaction serve this many rows. It is larger than the
// scheduling window of every connection count up to 16 (4 rows a connection), so that rows
// rarely wait for a window that is being read.
inline constexpr size_t kRowsPerReadWindow = 64;

class ReadWindows {
 public:
  explicit ReadWindows(const ItemList& rows) : rows_(rows) {}

  // What was read ahead for `row`: read on `db` first when no connection has read its window
  // yet, or awaited while another connection reads it. nullptr when nothing was read ahead
  // (statements go one to a round trip, or the window's reads failed): the row then reads its
  // keys one by one, so that a failure stands at its own place.
  std::shared_ptr<const db::mysql::SourceReads> For(size_t row, db::mysql::MySqlDb& db);

  // Reads the window after `row`'s on `db`, unless it is read or being read: called between
  // rows, so that a window is there before its rows are taken up, while the other connections
  // go on with the rows of the window before it.
  void AheadOf(size_t row, db::mysql::MySqlDb& db);

 private:
  struct Window {
    bool read = false;
    std::shared_ptr<const db::mysql::SourceReads> reads;
  };
  std::shared_ptr<const db::mysql::SourceReads> Read(size_t window, db::mysql::MySqlDb& db);

  const ItemList& rows_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // The windows read or being read; those two or more before the last one asked for are gone,
  // so that memory stays flat in the list's length (three windows at the most).
  std::map<size_t, Window> windows_;
};

}  // namespace valdrith::pass
