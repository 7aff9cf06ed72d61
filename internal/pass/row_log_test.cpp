#include "internal/pass/row_log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "internal/db/mysql/row_records.h"
#include "internal/platform/log.h"

namespace valdrith::pass {
namespace {

using db::mysql::DbItemCsv;

DbItemCsv Row(int64_t entry, std::string name) {
  DbItemCsv item;
  item.Entry = entry;
  item.Name = std::move(name);
  return item;
}

// A name that looks like the parts of a line around it.
const DbItemCsv kTricky = Row(2000042, "Blade - of: Doom 2000043 - x");
const DbItemCsv kOther = Row(2000043, "x");

// The line of kind `line` for `item`, as the pass formats it; a line with a value after its
// reason (a level) shows -3.
std::string EndLine(const RowEndLine& line, const DbItemCsv& item, std::string_view reason) {
  const int64_t entry = line.namesSourceEntry ? item.Entry - db::mysql::ItemEntryOffset : item.Entry;
  return fmt::format(fmt::runtime(line.format), entry, item.Name, reason, -3);
}

// A log line as LogLine writes it.
std::string Logged(std::string_view message) {
  return fmt::format("2026/01/02 03:04:05 row_writes.cpp:99: {}\n", message);
}

TEST(RowLog, ReadsEveryEndLineOfTheTableWithItsReason) {
  const std::string reason = "Error 1644 (45000): refused: by a trigger";
  for (const RowEndLine& line : kRowEndLines) {
    const std::string text = EndLine(line, kTricky, reason);
    SCOPED_TRACE(text);
    EXPECT_TRUE(IsAnyEndLine(text));
    const auto match = MatchEndLine(text, kTricky);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->end, line.end);
    EXPECT_EQ(match->format, line.format);  // also where two lines begin alike
    if (text.find(reason) != std::string::npos) {
      EXPECT_TRUE(match->reason.starts_with(reason)) << match->reason;
    } else {
      EXPECT_EQ(match->reason, "");
    }
    EXPECT_FALSE(MatchEndLine(text, kOther));
    EXPECT_FALSE(MatchEndLine(text, Row(kTricky.Entry, kTricky.Name + "x")));
    EXPECT_FALSE(MatchEndLine(text, Row(kTricky.Entry + 1, kTricky.Name)));

    // Through the reader: the row's state, its failure lines and end line, the statement's
    // continuation lines joined to the line before them.
    const std::string cause = fmt::format(fmt::runtime(kItemWriteFailedLine), kTricky.Entry,
                                          kTricky.Name, reason);
    std::istringstream log(Logged("Failed to run sql query: INSERT INTO t\nVALUES (1)") +
                           Logged(cause) + Logged("Successfully copied spell 5 to t") +
                           Logged(text) + Logged(EndLine(kRowEndLines[0], kOther, "")));
    RowLogReader reader(log);
    const auto record = reader.Next(kTricky);
    ASSERT_TRUE(record) << record.error().Message();
    EXPECT_EQ(record->state, StateOf(line.end));
    if (line.end == RowEnd::kStored) {
      EXPECT_TRUE(record->lines.empty());
    } else {
      EXPECT_EQ(record->lines, (std::vector<std::string>{cause, text}));
    }
    const auto next = reader.Next(kOther);
    ASSERT_TRUE(next) << next.error().Message();
    EXPECT_EQ(next->state, RowState::kStored);
    EXPECT_TRUE(reader.Finish());
  }
}

// The row at a fatal line keeps the failure lines logged before it. At a weapon without a
// damage modifier, it and every row after it were not processed; the row whose rollback the
// server kept refusing failed (nothing of it is stored), and the rows after it were not
// processed.
TEST(RowLog, RowsFromTheRunEndingLineOnAreNotProcessed) {
  const std::string cause = fmt::format(fmt::runtime(kItemWriteFailedLine), kTricky.Entry,
                                        kTricky.Name, "out of range");
  const struct {
    std::vector<std::string> before;  // the row's lines before the fatal line
    std::string fatal;
    RowState state;  // the state of the row at the fatal line
  } cases[] = {
      {{}, std::string(kRunEndingPrefix) + "Item subclass is not a weapon 14",
       RowState::kNotProcessed},
      {{cause},
       fmt::format(fmt::runtime(kRollBackRefusedLine), kTricky.Entry, kTricky.Name,
                   "Error 1317 (70100): Query execution was interrupted"),
       RowState::kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fatal);
    std::string text = Logged(EndLine(kRowEndLines[0], kOther, ""));
    for (const std::string& line : c.before) text += Logged(line);
    std::istringstream log(text + Logged(c.fatal));
    RowLogReader reader(log);
    ASSERT_TRUE(reader.Next(kOther));
    std::vector<std::string> expected = c.before;
    expected.push_back(c.fatal);
    RowState state = c.state;
    for (const DbItemCsv& item : {kTricky, kOther}) {
      const auto record = reader.Next(item);
      ASSERT_TRUE(record) << record.error().Message();
      EXPECT_EQ(record->state, state);
      EXPECT_EQ(record->lines, expected);
      expected = {c.fatal};
      state = RowState::kNotProcessed;
    }
    EXPECT_TRUE(reader.Finish());

    // The messages of one row, as the preview hands them over, say the same of it.
    std::vector<std::string> messages = c.before;
    messages.push_back(c.fatal);
    EXPECT_EQ(RecordOfRow(messages, kTricky).state, c.state);
  }
}

// A log that several runs appended to: each run that a fatal line ended is followed by the
// next. The last run starts at the first line after the last fatal line (a statement's
// continuation lines belong to the line before them); read from there, it is one run. Read
// from the start, the reader refuses to take the later run's lines as the first run's.
TEST(RowLog, ALogOfSeveralRunsIsReadFromItsLastRun) {
  const std::string fatal = std::string(kRunEndingPrefix) + "Item subclass is not a weapon 14";
  const std::string stored = Logged(EndLine(kRowEndLines[0], kOther, ""));
  const std::string tricky = Logged(EndLine(kRowEndLines[0], kTricky, ""));
  const std::string first = stored + Logged(fatal + "\ncontinued");
  const std::string second = Logged("Failed to run sql query: x") + stored + Logged(fatal);
  const std::string third = stored + tricky;
  const struct {
    std::string log;
    size_t runs;
    size_t lastStart;  // in characters
  } cases[] = {
      {third, 1, 0},
      {first + third, 2, first.size()},
      {first + second + third, 3, first.size() + second.size()},
      {first, 1, 0},  // a fatal line at the very end starts nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    std::istringstream log(c.log);
    const LogRuns runs = FindLastRun(log);
    EXPECT_EQ(runs.count, c.runs);
    EXPECT_EQ(static_cast<size_t>(runs.lastStart), c.lastStart);
    EXPECT_EQ(runs.lastLine, 1 + static_cast<size_t>(std::count(
                                     c.log.begin(), c.log.begin() + static_cast<long>(c.lastStart), '\n')));
  }

  std::istringstream last((first + third).substr(first.size()));
  RowLogReader fromLast(last);
  for (const DbItemCsv& item : {kOther, kTricky}) {
    const auto record = fromLast.Next(item);
    ASSERT_TRUE(record) << record.error().Message();
    EXPECT_EQ(record->state, RowState::kStored);
  }
  EXPECT_TRUE(fromLast.Finish());

  std::istringstream whole(first + third);
  RowLogReader fromStart(whole);
  ASSERT_TRUE(fromStart.Next(kOther));
  const auto notProcessed = fromStart.Next(kTricky);
  ASSERT_TRUE(notProcessed);
  EXPECT_EQ(notProcessed->state, RowState::kNotProcessed);
  const auto finished = fromStart.Finish();
  ASSERT_FALSE(finished);
  EXPECT_TRUE(finished.error().Message().starts_with("the log holds another run after the line "
                                                     "that ended this one"))
      << finished.error().Message();
}

// A log that is not of a run on the list: the first row that does not match says so, and so
// does every call after it.
TEST(RowLog, RefusesALogOfAnotherListOrCutShort) {
  const std::string stored = Logged(EndLine(kRowEndLines[0], kOther, ""));
  const struct {
    const char* what;
    std::string log;
    std::vector<DbItemCsv> list;
    std::string error;  // its beginning
  } cases[] = {
      {"another row first", stored, {kTricky}, "the log is not of a run on this list: row 1"},
      {"the same entry under another name", stored, {Row(kOther.Entry, "y")}, "the log is not"},
      {"a repeated row missing", stored, {kOther, kOther}, "the log ends before row 2"},
      {"cut inside a line", stored.substr(0, stored.size() - 12), {kOther}, "the log ends before row 1"},
      {"no log lines at all", "hello\n", {kOther}, "the log ends before row 1"},
      {"a row more", stored + stored, {kOther}, "the log is not of a run on this list: it goes on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream log(c.log);
    RowLogReader reader(log);
    std::optional<platform::Error> error;
    for (const DbItemCsv& item : c.list) {
      auto record = reader.Next(item);
      if (!record) {
        error = record.error();
        break;
      }
    }
    const auto finished = reader.Finish();
    if (!error && !finished) error = finished.error();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->Message().starts_with(c.error)) << error->Message();
    EXPECT_FALSE(reader.Next(kOther));
  }
}

}  // namespace
}  // namespace valdrith::pass
