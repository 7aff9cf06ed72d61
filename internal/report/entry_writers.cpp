// Which row of a run wrote an entry that the list holds more than once.

#include "internal/report/entry_writers.h"

#include <algorithm>
#include <utility>

#include "internal/pass/row_lines.h"

namespace valdrith::report {

bool EndsWithFailedCommit(const pass::RowRecord& record, const db::mysql::DbItemCsv& listed) {
  // The emptiness check must come before back(), which needs at least one line.
  if (record.state != pass::RowState::kFailed || record.lines.empty()) return false;
  const auto end = pass::MatchEndLine(record.lines.back(), listed);
  return end && end->end == pass::RowEnd::kCommitFailed;
}

std::vector<LoggedEnd> ReadLoggedEnds(std::istream& log, const pass::ItemList& list) {
  // Starting from kNotWritten covers failed and skipped rows, and also the rows left over when the
  // reader stops early.
  std::vector<LoggedEnd> ends(list.size(), LoggedEnd::kNotWritten);
  pass::RowLogReader reader(log);
  for (size_t index = 0; index < list.size(); ++index) {
    const db::mysql::DbItemCsv listed = list[index];
    const auto record = reader.Next(listed);
    if (!record) break;
    if (record->state == pass::RowState::kStored) {
      ends[index] = LoggedEnd::kStored;
    } else if (EndsWithFailedCommit(*record, listed)) {
      ends[index] = LoggedEnd::kCommitLost;
    }
  }
  return ends;
}

// Keeps a reference to the list, which must outlive this object. Sorting pairs of entry and index
// brings equal entries together with their rows ascending, so the last pair of a group is the
// entry's last row.
EntryWriters::EntryWriters(const pass::ItemList& list, std::vector<LoggedEnd> ends)
    : list_(list), ends_(std::move(ends)) {
  std::vector<std::pair<int64_t, size_t>> byEntry;
  byEntry.reserve(list.size());
  for (size_t index = 0; index < list.size(); ++index) byEntry.emplace_back(list[index].Entry, index);
  std::sort(byEntry.begin(), byEntry.end());
  for (size_t first = 0; first < byEntry.size();) {
    size_t next = first + 1;
    while (next < byEntry.size() && byEntry[next].first == byEntry[first].first) ++next;
    if (next - first > 1) {
      Repeated& repeated = repeated_[byEntry[first].first];
      repeated.lastRow = byEntry[next - 1].second;
      // A non-empty ends_ needs one element per list row, since it is indexed by row. Rows ascend
      // here, so the last assignment wins.
      for (size_t each = first; each < next && !ends_.empty(); ++each) {
        const size_t row = byEntry[each].second;
        if (ends_[row] == LoggedEnd::kStored) repeated.lastStored = row;
        if (ends_[row] != LoggedEnd::kNotWritten) repeated.lastWriter = row;
      }
    }
    first = next;
  }
}

// A line of 0 means that there is no such row; an entry listed once gets the defaults.
EntryWriters::OfRow EntryWriters::Of(size_t index) const {
  OfRow of;
  const auto found = repeated_.find(list_[index].Entry);
  if (found == repeated_.end()) return of;
  const Repeated& repeated = found->second;
  std::optional<size_t> lastStored = repeated.lastStored;
  if (ends_.empty()) {
    of.laterMayHaveWritten = repeated.lastRow > index;
    // lastSeen knows only the rows noted so far, so Of has to be asked about a row before
    // NoteStored is called for it; otherwise the earlier row that stands would be lost.
    lastStored = repeated.lastSeen;
  } else {
    of.laterMayHaveWritten = repeated.lastWriter && *repeated.lastWriter > index;
  }
  if (lastStored && *lastStored > index) of.laterStoredLine = list_.Line(*lastStored);
  // Unlike the check above, this also accepts an earlier row.
  if (lastStored && *lastStored != index) of.standsFromLine = list_.Line(*lastStored);
  return of;
}

void EntryWriters::NoteStored(size_t index) {
  const auto found = repeated_.find(list_[index].Entry);
  if (found != repeated_.end()) found->second.lastSeen = index;
}

}  // namespace valdrith::report
