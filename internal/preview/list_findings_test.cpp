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
  const Case cases[] = {
      {"itemlevel", "ItemLevel"}, {"ITEMLEVEL", "ItemLevel"}, {"ItemLevl", "ItemLevel"},
      {"Item_Level", "ItemLevel"}, {"quality", "Quality"},   {"Entry", "entry"},
      {"stat_value 1", "stat_value1"}, {"RequiredLvl", "requiredLevel"},
      {"ItemLvl", "ItemLevel"},   {"comment", std::nullopt}, {"Lvl", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestColumn(c.header), c.column) << c.header;
}

std::vector<std::string> FindingsOf(const char* list) {
  const auto parsed = pass::ParseItemList(list);
  EXPECT_TRUE(parsed.has_value()) << parsed.error().Message();
  std::vector<std::string> lines;
  if (!parsed) return lines;
  for (const Finding& finding : CheckList(*parsed)) lines.push_back(FindingLine("l.csv", finding));
  return lines;
}

TEST(CheckList, HeadersSeparatorsAndRepeatedEntries) {
  EXPECT_EQ(FindingsOf("entry,name,ItemLevel\n2000001,a,1\n"), std::vector<std::string>{});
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
  // Lines are the file's, empty lines and quoted line feeds included; each repeat names the
  // row before it.
  EXPECT_EQ(FindingsOf("entry,name\n2000001,a\n\n2000002,\"b\nb\"\n2000001,c\n2000001,d\n"),
            (std::vector<std::string>{"l.csv:6: entry 2000001 repeats line 2: this later row wins",
                                      "l.csv:7: entry 2000001 repeats line 6: this later row wins"}));
}

TEST(CheckTier, OnlyTiersOneToFiveScale) {
  for (const int64_t tier : {1, 3, 5}) EXPECT_EQ(CheckTier(tier), std::nullopt) << tier;
  for (const int64_t tier : {0, -1, 6}) {
    const auto finding = CheckTier(tier);
    ASSERT_TRUE(finding) << tier;
    EXPECT_EQ(finding->line, 0);
    EXPECT_NE(finding->text.find("factor of 1.0"), std::string::npos);
  }
}

}  // namespace
}  // namespace valdrith::preview
