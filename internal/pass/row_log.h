#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "internal/db/mysql/row_records.h"
#include "internal/pass/row_lines.h"
#include "internal/platform/error.h"

// Reading a run's log back, row by row, by the lines of row_lines.h.

namespace valdrith::pass {

// What became of a list row in a run.
enum class RowState {
  kStored,        // stored by the run
  kFailed,        // a write or the commit failed, or the row's transaction could not begin
  kSkipped,       // given up before any write
  kNotProcessed,  // the run ended before the row
};

RowState StateOf(RowEnd end);

// A list row's state and the lines that say why: a failed row's failure lines and its end
// line, a skipped row's end line, the fatal line that ended the run before a row not processed;
// a stored row has none.
struct RowRecord {
  RowState state = RowState::kStored;
  std::vector<std::string> lines;
};

// A row's end line as it stands for the list row `item`, when `message` is one.
struct EndLineMatch {
  RowEnd end;
  std::string reason;  // the text after the row's name and ": ", where the line has one
  std::string_view format;  // the line's format in kRowEndLines
};
std::optional<EndLineMatch> MatchEndLine(std::string_view message,
                                         const db::mysql::DbItemCsv& item);

// What the messages that one row's pass logged (in this process, without their prefix) say
// became of it, by the same rules as a run's log; a row whose messages hold no end line was not
// processed.
RowRecord RecordOfRow(const std::vector<std::string>& messages, const db::mysql::DbItemCsv& item);

// Whether `message` is the end line of some row, whichever it is.
bool IsAnyEndLine(std::string_view message);

// Whether `message` is a fatal line that ended the run.
bool IsRunEndingLine(std::string_view message);

// Whether `message` is the fatal line of the list row `item` whose rollback the server kept
// refusing: the row failed, and nothing of it is stored.
bool IsRollBackRefusedLine(std::string_view message, const db::mysql::DbItemCsv& item);

// The runs of a log that several runs appended to one after another: a run that a fatal line
// ended may be followed by the next run's lines.
struct LogRuns {
  size_t count = 1;
  std::streamoff lastStart = 0;  // where the last run's first line starts
  size_t lastLine = 1;           // that line's number, from 1
};
// Reads the whole log.
LogRuns FindLastRun(std::istream& log);

// Reads the log on from where it stands, whose next line is the `line`th (from 1): `message`
// is given each message's place in the log, the number of its line and its text (the lines that
// continue a message are passed over).
void ForEachLogMessage(std::istream& log, size_t line,
                       const std::function<void(std::streamoff, size_t, std::string_view)>& message);

// Reads a run's log (the tool's standard error) alongside the list it ran on: each call of
// Next takes the next list row in order and reads the log up to that row's end line. The log
// must hold the list's rows in the same order, a repeated entry as often as the list has it; a
// run ended by a fatal line leaves the rest of the list not processed (the row whose rollback
// the server refused, which ends the run after it, failed). The log of one run only: read a
// log of several from the start of its last (FindLastRun).
class RowLogReader {
 public:
  explicit RowLogReader(std::istream& log);

  // What became of `item`, the list row that comes next. An error when the log's next row is
  // another one, or when the log ends before the row's end line; every later call gives the
  // same error.
  platform::Result<RowRecord> Next(const db::mysql::DbItemCsv& item);

  // After the list's last row: an error when the log holds a row more, or any line after the
  // fatal line that ended the run (another run's).
  platform::Status Finish();

 private:
  // The next message of the log, its continuation lines joined to it; nullopt at the end.
  std::optional<std::string> NextMessage();

  std::istream& log_;
  std::optional<std::string> pending_;  // a line read ahead: the start of the next message
  bool lastLineCut_ = false;             // the last line read ends the log without a line feed
  size_t row_ = 0;                       // list rows taken so far
  std::optional<std::string> runEnd_;    // the fatal line that ended the run, once read
  std::optional<platform::Error> fault_;
};

}  // namespace valdrith::pass
