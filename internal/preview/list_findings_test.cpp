/*
 * Checks the list findings against their exact wording and line numbers. The header tests parse a
 * small list and render what CheckList returns through FindingLine, so text and position are
 * compared together. The repeat tests parse one list and pair it with different row states, while
 * the unreadable-list and tier tests pass plain values.
 */
#include "internal/preview/list_findings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace valdrith::preview {
namespace {

TEST(NearestColumn, NamesTheColumnWithinTwoEditsOrAnotherCase) {
  struct Case {
    const char* header;
    std::optional<std::string_view> column;
  };
  // Lowered, "Item_Level" is one deletion from its column, and "RequiredLvl" and "ItemLvl" are two
  // insertions from theirs, the most allowed. An empty header is as many edits from a column as
  // the column has letters, so it finds none.
  const Case cases[] = {
      {"itemlevel", "ItemLevel"}, {"ITEMLEVEL", "ItemLevel"}, {"ItemLevl", "ItemLevel"},
      {"Item_Level", "ItemLevel"}, {"quality", "Quality"},   {"Entry", "entry"},
      {"stat_value 1", "stat_value1"}, {"RequiredLvl", "requiredLevel"},
      {"ItemLvl", "ItemLevel"},   {"comment", std::nullopt}, {"Lvl", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestColumn(c.header), c.column) << c.header;
}

// Parses a list and renders the findings on its header as lines of "l.csv". A list that does not
// parse fails the test and gives no lines.
std::vector<std::string> FindingsOf(const char* list) {
  const auto parsed = pass::ParseItemList(list);
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // list that parsed.
  EXPECT_TRUE(parsed.has_value()) << parsed.error().Message();
  std::vector<std::string> lines;
  // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used in one that returns a
  // value, so this return keeps the loop from dereferencing a failed parse.
  if (!parsed) return lines;
  for (const Finding& finding : CheckList(*parsed)) lines.push_back(FindingLine("l.csv", finding));
  return lines;
}

TEST(CheckList, HeadersAndSeparatorsOnTheHeadersLine) {
  // Each header is read, so there is nothing to find.
  EXPECT_EQ(FindingsOf("entry,name,ItemLevel\n2000001,a,1\n"), std::vector<std::string>{});
  // Findings come in header order: one header with a near column, then one with none.
  EXPECT_EQ(FindingsOf("entry,name,itemlevel,comment\n2000001,a,1,x\n"),
            (std::vector<std::string>{
                "l.csv:1: header \"itemlevel\" is not read: did you mean \"ItemLevel\"? (letter "
                "case counts)",
                "l.csv:1: header \"comment\" is not read by valdrith"}));
  // One finding for the separator, not one for each cell it hides.
  EXPECT_EQ(FindingsOf("entry;name;ItemLevel\n2000001;a;1\n"),
            (std::vector<std::string>{"l.csv:1: the header looks separated by \";\", but the list "
                                      "must be comma-separated: no column is read (save it as CSV "
                                      "with commas)"}));
  // A header of semicolons of which a column is read says which.
  EXPECT_EQ(FindingsOf("entry;name;Quality,ItemLevel\n2000001;a;1,5\n"),
            (std::vector<std::string>{"l.csv:1: the header looks separated by \";\", but the list "
                                      "must be comma-separated: only \"ItemLevel\" is read (save "
                                      "it as CSV with commas)"}));
  // A header after empty lines is on its own line.
  EXPECT_EQ(FindingsOf("\n\nentry,name,comment\n2000001,a,x\n"),
            (std::vector<std::string>{"l.csv:3: header \"comment\" is not read by valdrith"}));
}

// Lines are the file's, empty lines and quoted line feeds included; each repeat names the row
// before it, and says which row's values stand by what became of the rows.
TEST(CheckRepeats, TheLaterRowWinsOnlyWhenItIsStored) {
  using pass::RowState;
  const auto parsed =
      pass::ParseItemList("entry,name\n2000001,a\n\n2000002,\"b\nb\"\n2000001,c\n2000001,d\n");
  ASSERT_TRUE(parsed.has_value());
  // `states` and `standsFrom` hold one value for each of the four rows, in list order. A stored
  // row has 0 in `standsFrom`, and so does a row whose entry was not stored at all.
  struct Case {
    const char* name;
    std::vector<RowState> states;
    std::vector<std::string> findings;
    std::vector<int64_t> standsFrom;
  };
  const Case cases[] = {
      {"all stored",
       {RowState::kStored, RowState::kStored, RowState::kStored, RowState::kStored},
       {"l.csv:6: entry 2000001 repeats line 2: this later row wins",
        "l.csv:7: entry 2000001 repeats line 6: this later row wins"},
       {0, 0, 0, 0}},
      {"the last repeat fails",
       {RowState::kStored, RowState::kStored, RowState::kStored, RowState::kFailed},
       {"l.csv:6: entry 2000001 repeats line 2: this later row wins",
        "l.csv:7: entry 2000001 repeats line 6: this row would not be stored, so what line 6 "
        "stored stands"},
       {0, 0, 0, 6}},
      {"a failed repeat between stored ones",
       {RowState::kStored, RowState::kStored, RowState::kSkipped, RowState::kStored},
       {"l.csv:6: entry 2000001 repeats line 2: this row would not be stored, so what line 2 "
        "stored stands",
        "l.csv:7: entry 2000001 repeats line 6: this later row wins"},
       {0, 0, 7, 0}},
      {"none of the entry's rows stored",
       {RowState::kFailed, RowState::kStored, RowState::kFailed, RowState::kNotProcessed},
       {"l.csv:6: entry 2000001 repeats line 2: this row would not be stored, and no earlier row "
        "of the entry is"},
       {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Names the case in each failure below, as the loop runs them all from the same lines.
    SCOPED_TRACE(c.name);
    std::vector<pass::RowRecord> rows;
    // The second member stays empty, as CheckRepeats reads only the state.
    for (const RowState state : c.states) rows.push_back({state, {}});
    const RepeatFindings repeats = CheckRepeats(*parsed, rows);
    std::vector<std::string> lines;
    for (const Finding& finding : repeats.findings) lines.push_back(FindingLine("l.csv", finding));
    EXPECT_EQ(lines, c.findings);
    EXPECT_EQ(repeats.standsFromLine, c.standsFrom);
  }
}

TEST(ExplainUnreadableList, SemicolonsAndAByteOrderMarkFromTheHeaderAlone) {
  struct Case {
    const char* content;
    std::optional<std::string> explanation;
  };
  const Case cases[] = {
      {"entry;name;ItemLevel\n2000001;\"a, b\";5\n",
       "1: the header looks separated by \";\", but the list must be comma-separated (save it as "
       "CSV with commas)"},
      {"\n\r\nentry;name\n2000001;\"x\"\"y\"\n",
       "3: the header looks separated by \";\", but the list must be comma-separated (save it as "
       "CSV with commas)"},
      {"\xEF\xBB\xBF\"entry\",\"name\"\n2000001,a\n",
       "1: the file starts with a byte order mark (the bytes EF BB BF) before a quoted header, "
       "which the list cannot take: save it without the mark"},
      // Commas in the header, and the cells' own semicolons, are a comma-separated list.
      {"entry,name\n2000001,a;b;c;d\n", std::nullopt},
      {"entry,name,x;y\n2000001,a,b\n", std::nullopt},
      {"\"entry\",\"name\"\n2000001,a,extra\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ExplainUnreadableList(c.content), c.explanation) << c.content;
}

TEST(CheckTier, OnlyTiersOneToFiveScale) {
  for (const int64_t tier : {1, 3, 5}) EXPECT_EQ(CheckTier(tier), std::nullopt) << tier;
  // 0 and 6 lie just outside the two bounds.
  for (const int64_t tier : {0, -1, 6}) {
    const auto finding = CheckTier(tier);
    // Stops the test here when there is no finding, as the lines below dereference it.
    ASSERT_TRUE(finding) << tier;
    EXPECT_EQ(finding->line, 0);
    EXPECT_NE(finding->text.find("factor of 1.0"), std::string::npos);
  }
}

}  // namespace
}  // namespace valdrith::preview
