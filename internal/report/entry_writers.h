#pragma once

// Which row of a run wrote an entry that the list holds more than once. The rows of one run are
// written in the list's order, so the later row of the same entry wrote last: what stands
// under the entry is that row's, and an earlier row of it is not held against the tables.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <vector>

#include "internal/pass/item_list.h"
#include "internal/pass/row_log.h"

namespace valdrith::report {

// How a row's part of the log ends, as far as who wrote its entry goes.
enum class LoggedEnd : uint8_t {
  kNotWritten,  // failed (its writes rolled back), skipped or not processed
  kStored,
  kCommitLost,  // "Failed to commit": the commit may have stored it whole, or not at all
};

// Whether `record` of the list row `listed` ends with the line of a commit that failed.
bool EndsWithFailedCommit(const pass::RowRecord& record, const db::mysql::DbItemCsv& listed);

// How each list row's part of `log` ends, read through from where `log` stands; the rows after
// a fault of the log (it is not of the list) count as not written.
std::vector<LoggedEnd> ReadLoggedEnds(std::istream& log, const pass::ItemList& list);

class EntryWriters {
 public:
  // `ends` as ReadLoggedEnds gives them; empty where the log could not be read ahead (a pipe):
  // then every later row of an entry may have written it, and what stands under an entry is
  // the row that stored it last before.
  EntryWriters(const pass::ItemList& list, std::vector<LoggedEnd> ends);

  struct OfRow {
    // The line of the later row of this run that stored the entry last, if one did.
    int64_t laterStoredLine = 0;
    // Whether a later row of this run stored the entry, or may have (its commit's answer lost).
    bool laterMayHaveWritten = false;
    // The line of the row of this run whose values stand under the entry (the last one that
    // stored it), when that is another row.
    int64_t standsFromLine = 0;
  };
  // The list row `index`; rows are taken in the list's order.
  OfRow Of(size_t index) const;
  // That this run stored the list row `index`.
  void NoteStored(size_t index);

 private:
  struct Repeated {
    size_t lastRow = 0;                   // the entry's last list row
    std::optional<size_t> lastWriter;     // its last row that stored it or may have, by the log
    std::optional<size_t> lastStored;     // its last row that stored it, by the log
    std::optional<size_t> lastSeen;       // its last row stored so far, as the rows are taken
  };

  const pass::ItemList& list_;
  std::vector<LoggedEnd> ends_;
  std::map<int64_t, Repeated> repeated_;  // only the entries that the list holds more than once
};

}  // namespace valdrith::report
