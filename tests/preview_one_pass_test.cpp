// valdrith-preview finds every mistake in one pass: every row that would end the run, every
// line for which a run would refuse the list (the readable rows still previewed), and a long
// name that neither repeats in its finding nor widens the page.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "internal/platform/log.h"
#include "tests/chromium.h"
#include "tests/page_text.h"
#include "tests/preview_world.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// A second weapon that ends a run: subclass 99 has no damage modifier.
constexpr const char* kNet =
    "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
    "material, delay, dmg_min1, dmg_max1) VALUES (18, 'Net', 2, 99, 2, 100, 0, 1, 2000, 10, 20)";

// Splits the text at newlines and keeps the message of each line that platform::LogMessage
// recognizes, in order. Other lines drop out, so a preview's log can be compared with a run's
// although findings follow it. Empty input gives an empty vector.
std::vector<std::string> Logged(const std::string& standardError) {
  std::vector<std::string> messages;
  size_t start = 0;
  while (start < standardError.size()) {
    const size_t end = standardError.find('\n', start);
    // Without a final newline, end is npos, and npos - start still exceeds what is left, so substr
    // stops at the end of the text and the last line is kept whole.
    const std::string line = standardError.substr(start, end - start);
    if (auto message = platform::LogMessage(line)) {
      messages.emplace_back(*message);
    }
    // Must come before start moves on: npos + 1 wraps to 0, and the loop would begin again at the
    // first line without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return messages;
}

// The same list goes through a preview in one world and a real run in another, both prepared
// alike. The run supplies the expected log; the findings past its end can come from the preview
// alone.
TEST(PreviewInOnePass, FindsEveryRowThatWouldEndTheRun) {
  const std::string list =
      "entry,name,ItemLevel\n2000011,Hood,150\n2000013,Rod,150\n2000012,Mantle,160\n"
      "2000018,Net,150\n2000099,Lost,150\n2000014,Axe,170\n";
  // The axe fails where the mantle is stored before it: so the rows after the run's end must
  // be previewed one after another, as a run without the rows that end it would run them.
  const std::string refuseAxeAfterMantle =
      "CREATE TRIGGER axe_after_mantle BEFORE INSERT ON item_template_new_vendor FOR EACH ROW IF "
      "NEW.entry = 2000014 AND EXISTS (SELECT 1 FROM item_template_new_vendor WHERE entry = "
      "2000012) THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the mantle came first'; END IF";
  TestWorld previewed;
  LoadWorld(previewed);
  previewed.Sql(kNet);
  previewed.Sql(refuseAxeAfterMantle);
  // Taken after the Net and the trigger are in place and before the preview, so that a difference
  // at the end can come from the preview alone.
  const std::string before = DestinationChecksums(previewed);
  const std::string dir = MakeWorkDir();
  const ToolRun preview = Preview(previewed, dir, list);

  TestWorld ran;
  LoadWorld(ran);
  ran.Sql(kNet);
  ran.Sql(refuseAxeAfterMantle);
  // The real run has a world of its own because it stores the Hood before it reaches the Rod,
  // which would upset the checksum comparison on the previewed world.
  const ToolRun run = RunOnList(ran, MakeWorkDir(), list);
  EXPECT_EQ(preview.exitCode, 1) << preview.standardError;
  // The log is the run's, which ends at the rod.
  EXPECT_EQ(Logged(preview.standardError), Logged(run.standardError));

  const std::vector<std::string> findings = FindingLines(preview.standardError);
  for (const std::string expected : {
           "items.csv:3: the run would end here (Error getting DPS modifier: Item subclass is not a "
           "weapon 20): this row and the 4 after it would not be processed",
           "items.csv:5: after the run's end: the run would end here too, were the earlier rows "
           "that end it left out (Error getting DPS modifier: Item subclass is not a weapon 99): "
           "this row and the 2 after it would not be processed",
           "items.csv:6: after the run's end: entry 2000099: its source item 99 (the entry less "
           "2,000,000) is not stored",
           "items.csv:7: after the run's end: entry 2000014 would not be stored: Failed to copy "
           "item 14: failed to copy item from temporary table to destination: Error 1644 (45000): "
           "the mantle came first / Rolled back item 2000014 - Axe: nothing of it is stored",
       }) {
    // Each expected text must equal a whole finding line, but may stand anywhere among them; the
    // order of the first two is checked separately below.
    EXPECT_NE(std::find(findings.begin(), findings.end(), expected), findings.end())
        << expected << "\nnot in:\n" << preview.standardError;
  }
  // Both run-ending rows head the findings, and stand out on the page.
  ASSERT_GE(findings.size(), 2u);
  EXPECT_TRUE(findings[0].starts_with("items.csv:3: the run would end here")) << findings[0];
  EXPECT_TRUE(findings[1].starts_with("items.csv:5: after the run's end: the run would end here"));
  const std::string page = ReadFile(dir + "/valdrith-preview.html");
  // Searched in the raw HTML, because the class is part of the markup; the apostrophe therefore
  // appears in its escaped form.
  EXPECT_NE(page.find("<li class=\"ends\">items.csv:5: after the run&#39;s end: the run would end"),
            std::string::npos);
  EXPECT_NE(PageText(page).find("Rows not processed 5"), std::string::npos) << PageText(page);
  EXPECT_EQ(DestinationChecksums(previewed), before);
}

TEST(PreviewInOnePass, NamesEveryLineARunWouldRefuseAndPreviewsTheRest) {
  const std::string list =
      "entry,name,ItemLevel\n2000011,Hood,150\n   \n2000099,Lost,150\n2000012,Mantle,160,x\n"
      "2000014,Axe,abc\n2000014,Axe,\n";
  TestWorld world;
  LoadWorld(world);
  const std::string before = DestinationChecksums(world);
  const std::string dir = MakeWorkDir();
  const ToolRun preview = Preview(world, dir, list);
  // The run refuses the list at its first fault, whose words the preview's finding gives.
  const ToolRun run = RunOnList(world, MakeWorkDir(), list);
  // One world serves both programs, since the run refuses the list too. The checksums at the end
  // of the test therefore cover the run as well as the preview.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.standardError, "record on line 3: wrong number of fields\n");

  EXPECT_EQ(preview.exitCode, 2) << preview.standardError;
  const std::vector<std::string> findings = FindingLines(preview.standardError);
  const std::vector<std::string> refusals(findings.begin(),
                                          findings.begin() + std::min<size_t>(3, findings.size()));
  EXPECT_EQ(refusals,
            (std::vector<std::string>{
                "items.csv:3: a run would refuse the list here (record on line 3: wrong number of "
                "fields): a line of blanks, where the header has 3; the preview leaves it out and "
                "reads on",
                "items.csv:5: a run would refuse the list here (record on line 5: wrong number of "
                "fields): 4 fields, where the header has 3; the preview leaves it out and reads on",
                "items.csv:6: a run would refuse the list here (column 3: \"abc\" is not an "
                "integer): the preview leaves the row out and reads on"}))
      << preview.standardError;
  // The rows that can be read are previewed at their own lines.
  for (const std::string expected : {
           "items.csv:4: entry 2000099: its source item 99 (the entry less 2,000,000) is not stored",
           "items.csv:7: entry 2000014: its ItemLevel is blank or 0, which counts as 0: the item "
           "is scaled to level 0",
       }) {
    EXPECT_NE(std::find(findings.begin(), findings.end(), expected), findings.end())
        << expected << "\nnot in:\n" << preview.standardError;
  }
  EXPECT_NE(preview.standardError.find("Successfully wrote item 2000011 - Hood to database"),
            std::string::npos);
  const std::string page = PageText(ReadFile(dir + "/valdrith-preview.html"));
  EXPECT_NE(page.find(PageText(refusals.back())), std::string::npos);
  EXPECT_EQ(DestinationChecksums(world), before);
}

TEST(PreviewInOnePass, ALongNameIsNamedOnceAndKeepsThePageWithinTheWindow) {
  const auto chromium = FindChromium();
  ASSERT_TRUE(chromium) << "no chromium on PATH and VALDRITH_CHROMIUM unset";
  TestWorld world;
  LoadWorld(world);
  world.Sql(
      "CREATE TRIGGER refuse BEFORE INSERT ON item_template_new_vendor FOR EACH ROW IF "
      "NEW.entry = 2000012 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF");
  // 300 letters without a space offer no ordinary place to break a line, so a page that did not
  // force a break would grow far beyond the 1000-pixel window.
  const std::string name = std::string(300, 'W');
  const std::string dir = MakeWorkDir();
  const ToolRun preview = Preview(world, dir, "entry,name\n2000012," + name + "\n");
  EXPECT_EQ(preview.exitCode, 1) << preview.standardError;
  const std::vector<std::string> findings = FindingLines(preview.standardError);
  const auto failed = std::find_if(findings.begin(), findings.end(), [](const std::string& line) {
    return line.starts_with("items.csv:2: entry 2000012 would not be stored: ");
  });
  ASSERT_NE(failed, findings.end()) << preview.standardError;
  // Needed before the next check: if the name were missing, find and rfind would both return npos
  // and compare equal.
  EXPECT_NE(failed->find(name), std::string::npos);
  // The first and the last occurrence start at the same place, so the name stands in the finding
  // exactly once.
  EXPECT_EQ(failed->find(name), failed->rfind(name)) << *failed;

  // Measured by a script added to a copy of the page (the page itself has none).
  constexpr std::string_view kMeasure =
      "<script>document.body.insertAdjacentHTML('beforeend', `<pre id=measured>window "
      "${innerWidth} page ${document.documentElement.scrollWidth}</pre>`);</script>";
  std::string measured = ReadFile(dir + "/valdrith-preview.html");
  // The script goes in just before the closing tag, when the content above it is already parsed.
  // Both widths are read before the result is inserted, so the added element does not affect its
  // own measurement.
  measured.insert(measured.rfind("</body>"), kMeasure);
  WriteFile(dir + "/measured.html", measured);
  const BrowserRun dom = RunChromium(*chromium, "file://" + dir + "/measured.html",
                                     {"--window-size=1000,800", "--dump-dom"});
  ASSERT_EQ(dom.exitCode, 0) << dom.errors;
  int window = 0, width = 0;
  // The quotes around the id matter: the dump also holds the script's source, where the id is
  // unquoted, so this finds the element that the script added and not the script.
  const size_t at = dom.output.find("<pre id=\"measured\">");
  ASSERT_NE(at, std::string::npos) << dom.output.substr(0, 2000);
  // A return of 2 means that both numbers were read; with fewer, the checks below would compare
  // the initial zeros.
  ASSERT_EQ(std::sscanf(dom.output.c_str() + at, "<pre id=\"measured\">window %d page %d", &window,
                        &width),
            2);
  // Shows that the requested window size took effect, without which the width check would say
  // little about a 1000-pixel window.
  EXPECT_EQ(window, 1000);
  // Not an equality, because innerWidth includes a vertical scrollbar and scrollWidth does not: a
  // page that fits may measure slightly less than 1000.
  EXPECT_LE(width, window);
}

}  // namespace
}  // namespace valdrith::testing
