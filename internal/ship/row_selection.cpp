// The rows of a run to ship: the log's outcomes, the last stored line of each entry, and the
// row checks of the report.

#include "internal/ship/row_selection.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "internal/pass/row_log.h"
#include "internal/report/report_rows.h"
#include "internal/report/row_checks.h"

namespace valdrith::ship {

namespace {

// What the log says of each list row; for a row not stored, its first line.
struct LoggedOutcomes {
  // Indexed by list position, one element for each list row: ReadOutcomes answers without an error
  // only after it has pushed them all.
  std::vector<pass::RowState> states;
  // A row without log lines has no key here, and WhyNotStored then falls back on the state's word
  // alone.
  std::map<size_t, std::string> firstLines;
  std::unordered_map<int64_t, size_t> lastStored;  // entry -> the index of its last stored row
};

std::string_view StateWord(pass::RowState state) {
  switch (state) {
    case pass::RowState::kStored: return "stored";
    case pass::RowState::kFailed: return "failed";
    case pass::RowState::kSkipped: return "skipped";
    case pass::RowState::kNotProcessed: return "not processed";
  }
  return "unknown";
}

// List and log are walked in step, so each record is asked for with the item at the same index.
// The first record that cannot be read ends the whole reading, since no partial outcome is
// returned.
platform::Result<LoggedOutcomes> ReadOutcomes(const pass::ItemList& list, std::istream& log) {
  pass::RowLogReader reader(log);
  LoggedOutcomes outcomes;
  outcomes.states.reserve(list.size());
  for (size_t index = 0; index < list.size(); ++index) {
    const db::mysql::DbItemCsv item = list[index];
    auto record = reader.Next(item);
    if (!record) return std::unexpected(record.error());
    outcomes.states.push_back(record->state);
    if (record->state == pass::RowState::kStored) {
      // A later stored line overwrites an earlier one: entry 700 stored at indexes 2 and 5 ends as
      // 5. A failed or skipped line at index 8 would leave it at 5.
      outcomes.lastStored[item.Entry] = index;
    } else if (!record->lines.empty()) {
      outcomes.firstLines[index] = record->lines.front();
    }
  }
  if (auto finished = reader.Finish(); !finished) return std::unexpected(finished.error());
  return outcomes;
}

std::string WhyNotStored(const LoggedOutcomes& outcomes, size_t index) {
  const std::string_view word = StateWord(outcomes.states[index]);
  const auto line = outcomes.firstLines.find(index);
  if (line == outcomes.firstLines.end()) return std::string(word);
  return fmt::format("{}: {}", word, line->second);
}

// Only slots whose spell was replaced by a positive id count. The pairs 100 to 900, 100 to 900, 50
// to 50 and 7 to 0 give just {900}; the result is ascending and without repeats.
std::vector<int64_t> CopiesOf(const report::ReportRow& row) {
  std::vector<int64_t> copies;
  for (const report::SpellChange& spell : row.spells) {
    if (spell.newId != spell.oldId && spell.newId > 0) copies.push_back(spell.newId);
  }
  std::sort(copies.begin(), copies.end());
  copies.erase(std::unique(copies.begin(), copies.end()), copies.end());
  return copies;
}

// Moves every shipped row that points at a changed copy to the rows left out.
void LeaveOutChangedCopies(Selection& selection,
                           const std::vector<report::RowChecks::ChangedCopy>& changed,
                           const pass::ItemList& list) {
  // Holds pointers to the texts inside `changed`, so that vector must stay unmodified until the
  // rows are sorted out.
  std::map<int64_t, const std::string*> texts;
  for (const auto& copy : changed) texts[copy.id] = &copy.text;
  std::vector<ShippedRow> kept;
  for (ShippedRow& row : selection.rows) {
    // Copies are in ascending order, so the lowest changed id supplies the reason: with copies
    // 900, 905 and 910, of which 905 and 910 changed, the text of 905 is given.
    const auto found = std::find_if(row.copies.begin(), row.copies.end(),
                                    [&](int64_t id) { return texts.contains(id); });
    if (found == row.copies.end()) {
      kept.push_back(std::move(row));
      continue;
    }
    selection.leftOut.push_back({row.line, row.entry, list[row.index].Name, *texts.at(*found), true});
  }
  selection.rows = std::move(kept);
  // The rows added above stand behind those left out earlier, whatever their lines; sorting by
  // line brings back the list order that the header promises.
  std::sort(selection.leftOut.begin(), selection.leftOut.end(),
            [](const LeftOutRow& a, const LeftOutRow& b) { return a.line < b.line; });
}

}  // namespace

// Counts only rows flagged as contradicted, not those failed, repeated or unreadable. ShipRun
// turns any count above zero into exit status 1.
size_t Selection::Contradicted() const {
  return static_cast<size_t>(std::count_if(leftOut.begin(), leftOut.end(),
                                           [](const LeftOutRow& row) { return row.contradicted; }));
}

platform::Result<Selection> SelectShippedRows(db::mysql::MySqlDb& db, const pass::ItemList& list,
                                              std::istream& log, int64_t tier) {
  // The whole log is read before the first table row, because only the later lines tell whether a
  // stored row is repeated.
  auto outcomes = ReadOutcomes(list, log);
  if (!outcomes) return platform::Wrapped("the log does not tell what became of the rows", outcomes.error());
  Selection selection;
  selection.listRows = list.size();
  report::ReportRowReader reader(db, list);
  report::RowChecks checks(tier);
  for (size_t index = 0; index < list.size(); ++index) {
    // One row is taken for each index, even for rows that are then left out for their log state;
    // skipping a call would pair later rows with the wrong outcomes.
    report::ReportRow row = *reader.Next();
    row.line = list.Line(index);
    const pass::RowState state = outcomes->states[index];
    const auto leaveOut = [&](std::string why, bool contradicted) {
      selection.leftOut.push_back({row.line, row.entry, row.listedName, std::move(why), contradicted});
    };
    if (state != pass::RowState::kStored) {
      leaveOut(WhyNotStored(*outcomes, index), false);
      continue;
    }
    // Counted before the repeat check: an entry stored on three lines adds 3 here but at most one
    // shipped row.
    ++selection.storedRows;
    // The key was recorded from the list's Entry, so this lookup relies on the row carrying the
    // same entry for this index.
    const size_t last = outcomes->lastStored.at(row.entry);
    if (last != index) {
      leaveOut(fmt::format("repeated: line {} of this run stored entry {} after it, and ships",
                           list.Line(last), row.entry),
               false);
      continue;
    }
    if (!row.readError.empty()) {
      leaveOut(fmt::format("could not be read: {}", row.readError), false);
      continue;
    }
    row.outcome = pass::RowRecord{state, {}};
    checks.Check(row, index + 1);
    // Tested only after Check has seen the row. Details are joined with semicolons into one
    // reason, and the flag makes the row count in Contradicted().
    if (row.contradiction) {
      leaveOut(fmt::format("{}: {}", row.contradiction->state,
                           fmt::join(row.contradiction->details, "; ")),
               true);
      continue;
    }
    selection.rows.push_back({row.entry, row.line, index, CopiesOf(row)});
  }
  // Changed copies are known only once all rows have been checked, so a row accepted in the loop
  // can still be left out here. This must come before the count below, which would otherwise
  // include copies of rows that no longer ship.
  LeaveOutChangedCopies(selection, checks.Finish(), list);
  // A set, because items may share a copy: two rows that both point at 900 count it once.
  std::set<int64_t> copies;
  for (const ShippedRow& row : selection.rows) copies.insert(row.copies.begin(), row.copies.end());
  selection.copies = copies.size();
  return selection;
}

}  // namespace valdrith::ship
