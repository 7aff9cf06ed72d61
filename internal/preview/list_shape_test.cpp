// Reading a list of the wrong shape: every line a run would refuse, in one reading, and the
// rows that can be read at their own lines.
#include "internal/preview/list_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace valdrith::preview {
namespace {

// Each case gives a content, the lines of the rows that must survive and the refusals in full, so
// a change to the wording or to the line numbers shows up here.
TEST(ReadWhatCanBeRead, NamesEveryLineARunWouldRefuseAndReadsOnWhereTheShapeAllows) {
  struct Case {
    const char* name;
    std::string_view content;
    std::vector<int64_t> rowLines;     // the lines of the rows that are read
    std::vector<std::string> refused;  // "<line>: <text>" of each refusal, in line order
  };
  const Case cases[] = {
      {"a well-shaped list", "entry,name\n1,A\n\n2,B\n", {2, 4}, {}},
      {"a line of blanks and a row of three fields",
       "entry,name\n1,A\n   \n2,B\n3,C,x\n4,D\n",
       {2, 4, 6},
       {"3: a run would refuse the list here (record on line 3: wrong number of fields): a line "
        "of blanks, where the header has 2; the preview leaves it out and reads on",
        "5: a run would refuse the list here (record on line 5: wrong number of fields): 3 "
        "fields, where the header has 2; the preview leaves it out and reads on"}},
      {"a record over two lines of the wrong shape",
       "entry,name\n1,\"A\nB\",x\n2,C\n",
       {4},
       {"2: a run would refuse the list here (record on line 2: wrong number of fields): 3 "
        "fields, where the header has 2; the preview leaves it out and reads on"}},
      {"a quote that never closes stops the reading there",
       "entry,name\n1,A\n2,\"B\n3,C\n4,D,x\n",
       {2},
       {"3: a run would refuse the list here (record on line 3; parse error on line 6, column 1: "
        "extraneous or missing \" in quoted-field): nothing after it has a sure meaning, so the "
        "preview reads no further"}},
      {"a wrong shape before a bare quote",
       "entry,name\n1\n2,A\"\n3,C\n",
       {},
       {"2: a run would refuse the list here (record on line 2: wrong number of fields): 1 "
        "field, where the header has 2; the preview leaves it out and reads on",
        "3: a run would refuse the list here (parse error on line 3, column 4: bare \" in "
        "non-quoted-field): nothing after it has a sure meaning, so the preview reads no "
        "further"}},
      {"cells that are no integer, the later one after a wrong shape",
       "entry,name,ItemLevel\n1,A,abc\n2,B\n3,C,7\n4,D,1x\n5,E,9\n",
       {4, 6},
       {"2: a run would refuse the list here (column 3: \"abc\" is not an integer): the "
        "preview leaves the row out and reads on",
        "3: a run would refuse the list here (record on line 3: wrong number of fields): 2 fields, "
        "where the header has 3; the preview leaves it out and reads on",
        "5: a run would refuse the list here (column 3: \"1x\" is not an integer): the "
        "preview leaves the row out and reads on"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = ReadWhatCanBeRead(c.content);
    // Refusals are not an error: the reading succeeds even in the case where no row is left.
    ASSERT_TRUE(read) << read.error().Message();
    std::vector<int64_t> lines;
    // Lines left out stay as empty lines in the text that is parsed again, so the rows after them
    // keep their numbers in the original content.
    for (size_t row = 0; row < read->list.size(); ++row) lines.push_back(read->list.Line(row));
    EXPECT_EQ(lines, c.rowLines);
    std::vector<std::string> refused;
    for (const Finding& finding : read->refusals) {
      EXPECT_EQ(finding.kind, Kind::kRefusesList);
      refused.push_back(std::to_string(finding.line) + ": " + finding.text);
    }
    EXPECT_EQ(refused, c.refused);
  }
}

TEST(ReadWhatCanBeRead, KeepsTheRunsReasonWhereNothingCanBeRead) {
  for (const auto& [content, message] : {
           std::pair<std::string_view, std::string_view>{"", "empty csv file given"},
           {"\"entry,name\n1,A\n", "record on line 1; parse error on line 3, column 1: "
                                   "extraneous or missing \" in quoted-field"},
       }) {
    const auto read = ReadWhatCanBeRead(content);
    ASSERT_FALSE(read) << content;
    EXPECT_EQ(read.error().Message(), message);
  }
}

}  // namespace
}  // namespace valdrith::preview
