#include "internal/pass/row_log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "internal/db/mysql/item_constants.h"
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

// The row at a fatal line keeps the failure lines logged before it; it and every row after it
// were not processed.
TEST(RowLog, RowsFromTheRunEndingLineOnAreNotProcessed) {
  const std::string cause = fmt::format(fmt::runtime(kItemWriteFailedLine), kTricky.Entry,
                                        kTricky.Name, "out of range");
  const struct {
    std::vector<std::string> before;  // the row's lines before the fatal line
    std::string fatal;
  } cases[] = {
      {{}, std::string(kRunEndingPrefix) + "Item subclass is not a weapon 14"},
      {{cause}, fmt::format(fmt::runtime(kRollBackRefusedLine), kTricky.Entry, kTricky.Name,
                            "Error 1317 (70100): Query execution was interrupted")},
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
    for (const DbItemCsv& item : {kTricky, kOther}) {
      const auto record = reader.Next(item);
      ASSERT_TRUE(record) << record.error().Message();
      EXPECT_EQ(record->state, RowState::kNotProcessed);
      EXPECT_EQ(record->lines, expected);
      expected = {c.fatal};
    }
    EXPECT_TRUE(reader.Finish());
  }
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
