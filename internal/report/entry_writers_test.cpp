// Which row of a run wrote an entry that the list repeats, with the log read ahead (a file) and
// without (a pipe).

#include "internal/report/entry_writers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace valdrith::report {
namespace {

using End = LoggedEnd;

// Entry 7 on lines 2, 4, 5 and 7; entries 8 and 9 once each.
constexpr const char* kList = "entry,name\n7,A\n8,B\n7,C\n7,D\n9,E\n7,F\n";

TEST(EntryWriters, TheLaterRowOfTheRunWroteLast) {
  const auto list = pass::ParseItemList(kList);
  ASSERT_TRUE(list) << list.error().Message();
  const struct {
    const char* what;
    std::vector<End> ends;  // empty: not read ahead
    // Matters only where ends is empty, as Of otherwise goes by the log alone.
    std::vector<bool> stored;
    // Each holds the later stored line, whether a later row may have written, and the line that
    // stands; 0 is no line.
    std::vector<EntryWriters::OfRow> expected;
  } cases[] = {
      {"read ahead: the last row stored stands, a lost commit may have written",
       {End::kStored, End::kStored, End::kStored, End::kCommitLost, End::kStored, End::kNotWritten},
       {true, true, true, false, true, false},
       {{4, true, 4}, {0, false, 0}, {0, true, 0}, {0, false, 4}, {0, false, 0}, {0, false, 4}}},
      {"read ahead: only the first row stored",
       {End::kStored, End::kStored, End::kNotWritten, End::kNotWritten, End::kStored,
        End::kNotWritten},
       {true, true, false, false, true, false},
       {{0, false, 0}, {0, false, 0}, {0, false, 2}, {0, false, 2}, {0, false, 0}, {0, false, 2}}},
      {"from a pipe: any later row may have written, an earlier stored one stands",
       {},
       {true, true, false, true, true, false},
       {{0, true, 0}, {0, false, 0}, {0, true, 2}, {0, true, 2}, {0, false, 0}, {0, false, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntryWriters writers(*list, c.ends);
    for (size_t index = 0; index < list->size(); ++index) {
      const EntryWriters::OfRow of = writers.Of(index);
      EXPECT_EQ(of.laterStoredLine, c.expected[index].laterStoredLine) << "row " << index;
      EXPECT_EQ(of.laterMayHaveWritten, c.expected[index].laterMayHaveWritten) << "row " << index;
      EXPECT_EQ(of.standsFromLine, c.expected[index].standsFromLine) << "row " << index;
      if (c.stored[index]) writers.NoteStored(index);
    }
  }
}

// One end line per row. The rolled back item must stay apart from the failed commit, since only
// the latter may have left something stored.
TEST(EntryWriters, ReadsEachRowsEndFromTheLog) {
  const auto list = pass::ParseItemList("entry,name\n2000001,A\n2000002,B\n2000003,C\n");
  ASSERT_TRUE(list) << list.error().Message();
  std::istringstream log(
      "2027/01/04 05:00:00 a.cpp:1: Successfully wrote item 2000001 - A to database\n"
      "2027/01/04 05:00:00 a.cpp:1: Failed to commit item 2000002 - B: Error 2013: lost\n"
      "2027/01/04 05:00:00 a.cpp:1: Rolled back item 2000003 - C: nothing of it is stored\n");
  EXPECT_EQ(ReadLoggedEnds(log, *list),
            (std::vector<End>{End::kStored, End::kCommitLost, End::kNotWritten}));
}

}  // namespace
}  // namespace valdrith::report
