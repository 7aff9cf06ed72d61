// The findings' layout: kinds by weight, the counts first, the first few of a kind on the
// terminal and every one on the page, the run-ending ones marked there.
#include "internal/preview/findings_layout.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace valdrith::preview {
namespace {

Findings Mixed() {
  Findings findings;
  for (int64_t line = 14; line >= 2; --line) {
    findings.push_back({line, fmt::format("entry {}: lower than its source item: armor", line),
                        Kind::kStoresOdd});
  }
  findings.push_back({0, "the destinations have triggers", Kind::kInformation});
  findings.push_back({9, "the run would end here <b>", Kind::kEndsRun});
  findings.push_back({0, "table spells_new_vendor does not exist", Kind::kFailsRow});
  return findings;
}

TEST(FindingsText, CountsFirstThenTheHeaviestKindsWithTheirFirstFew) {
  const std::string text = FindingsText(Mixed(), "items.csv", "page.html");
  std::string expected =
      "Findings: 1 would end the run · 0 would refuse the list · 1 would fail a row · 13 would "
      "store something odd · 1 for your information\n"
      "Would end the run (1):\nitems.csv:9: the run would end here <b>\n"
      "Would fail a row (1):\nitems.csv: table spells_new_vendor does not exist\n"
      "Would store something odd (13):\n";
  // Within a kind the lowest lines come first, the reverse of how Mixed() adds them.
  for (int line = 2; line < 2 + static_cast<int>(kFindingsShownPerKind); ++line) {
    expected += fmt::format("items.csv:{0}: entry {0}: lower than its source item: armor\n", line);
  }
  // The 3 is written out, so it holds only while kFindingsShownPerKind is 10: 13 odd findings less
  // the 10 shown.
  expected += "  … and 3 more on the page (page.html)\n"
              "For your information (1):\nitems.csv: the destinations have triggers\n";
  EXPECT_EQ(text, expected);
  // Without findings the text is empty, with no line of zero counts.
  EXPECT_EQ(FindingsText({}, "items.csv", "page.html"), "");
}

TEST(FindingsHtml, HoldsEveryFindingAndMarksTheRunsEnd) {
  const std::string html = FindingsHtml(Mixed(), "items.csv");
  // The counts come before any finding, and the kinds in their order.
  const size_t counts = html.find("<table class=\"kinds\">");
  const size_t ends = html.find("<h3>Would end the run (1)</h3>");
  const size_t odd = html.find("<h3>Would store something odd (13)</h3>");
  const size_t information = html.find("<h3>For your information (1)</h3>");
  ASSERT_NE(counts, std::string::npos);
  EXPECT_LT(counts, ends);
  EXPECT_LT(ends, odd);
  EXPECT_LT(odd, information);
  // The page escapes the finding's <b>, which the terminal's text keeps as it is.
  EXPECT_NE(html.find("<li class=\"ends\">items.csv:9: the run would end here &lt;b&gt;</li>"),
            std::string::npos);
  // All thirteen are looked for, including the three that the terminal's text only counts.
  for (int line = 2; line <= 14; ++line) {
    EXPECT_NE(html.find(fmt::format("<li>items.csv:{0}: entry {0}: lower", line)),
              std::string::npos)
        << line;
  }
  EXPECT_EQ(html.find("would refuse the list ("), std::string::npos) << "a kind without findings";
}

}  // namespace
}  // namespace valdrith::preview
