// valdrith-report with the log of a run that stored some rows, failed one, skipped two and
// ended before the last two: what the page says of each row, as headless chromium renders it;
// a log that is not of the list is refused; the list and the log are never written over.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/pass/item_list.h"
#include "internal/pass/row_log.h"
#include "tests/chromium.h"
#include "tests/page_text.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using pass::RowState;

// Two armor pieces sharing a spell; an item without a level whose spell cannot be scaled; a
// weapon whose subclass has no damage modifier, which ends the run.
constexpr const char* kWorld =
    "INSERT INTO item_template (entry, name, displayid, class, subclass, Quality, itemlevel, "
    "armor, material, delay, dmg_min1, dmg_max1, statsCount, stat_type1, stat_value1, "
    "stat_type2, stat_value2, spellid_1) VALUES "
    "(1001, 'Helm', 1, 4, 4, 3, 200, 800, 6, 0, 0, 0, 1, 4, 30, 0, 0, 5001),"
    "(1002, 'Robe', 2, 4, 1, 2, 100, 50, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0),"
    "(1004, 'Wand', 3, 4, 0, 3, NULL, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 5001),"
    "(1005, 'Bulwark', 4, 4, 4, 3, 200, 5000, 6, 0, 0, 0, 2, 4, 30, 12, 30, 5001),"
    "(1014, 'Odd Blade', 5, 2, 14, 4, 100, 0, 1, 2000, 10, 20, 0, 0, 0, 0, 0, 0),"
    "(1015, 'Dagger', 6, 2, 4, 4, 100, 0, 1, 2000, 10, 20, 0, 0, 0, 0, 0, 0);"
    "INSERT INTO spell_dbc (ID, name_lang_enUS, SpellLevel, Effect_1, EffectAura_1, "
    "EffectBasePoints_1) VALUES (5001, 'Insight', 60, 6, 13, 24)";

constexpr const char* kList =
    "entry,name,Quality,ItemLevel\n"
    "2001001,Helm of Tests,4,232\n"
    "2001002,Robe of Tests,3,150\n"
    "2001003,Lost Relic,4,232\n"
    "2001004,Wand of Tests,4,232\n"
    "2001005,Bulwark of Tests,4,120\n"
    "2001014,Odd Blade of Tests,4,120\n"
    "2001015,Dagger of Tests,4,120\n";

constexpr const char* kFatal = "Error getting DPS modifier: Item subclass is not a weapon 14";

struct ReportLog : ::testing::Test {
  void SetUp() override {
    world.Sql(kWorld);
    // An earlier run stores the robe; this run's upsert of it is refused.
    const ToolRun earlier = RunOnList(world, dir, kList, {"-tier", "2"});
    // Status 1 is expected even before the trigger exists, since the odd blade ends this run too.
    // By then the helm, the robe and the bulwark are stored.
    ASSERT_EQ(earlier.exitCode, 1) << earlier.standardError;
    // BEFORE UPDATE fires just when the row already exists, so without the earlier run the robe
    // would go in as an insert and nothing would be refused. SIGNAL with state 45000 and no number
    // of its own reaches the client as error 1644, the number the tests look for.
    world.Sql("CREATE TRIGGER refuse_robe BEFORE UPDATE ON item_template_new_vendor FOR EACH ROW "
              "IF NEW.entry = 2001002 THEN "
              "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the robe is refused'; END IF");
    // RunOnList is what leaves the list in `dir` as items.csv; the tests name that file without
    // writing it.
    run = RunOnList(world, dir, kList, {"-tier", "2"});
    ASSERT_EQ(run.exitCode, 1) << run.standardError;
    WriteFile(dir + "/run.log", run.standardError);
  }

  ToolRun Report(const std::vector<std::string>& args) const {
    return RunProgram(kReportBinary, args, world.ToolEnvironment(), dir);
  }

  TestWorld world;
  const std::string dir = MakeWorkDir();
  ToolRun run;
};

// The tool's own lines, read back by the reader: each row's state, and the failure lines with
// the server's reason.
TEST_F(ReportLog, TheReaderTellsEachRowOfTheToolsLog) {
  const auto list = pass::ParseItemList(kList);
  ASSERT_TRUE(list) << list.error().Message();
  std::istringstream log(run.standardError);
  pass::RowLogReader reader(log);
  // One entry per list row, in list order. An empty lastLine means the row must have no lines at
  // all; otherwise the row's last line must begin with it.
  const struct {
    RowState state;
    std::string lastLine;  // its beginning
  } expected[] = {
      {RowState::kStored, ""},
      {RowState::kFailed, "Rolled back item 2001002 - Robe of Tests: nothing of it is stored"},
      {RowState::kSkipped, "Failed to get original item 1003 - Lost Relic: "},
      {RowState::kSkipped, "Cannot scale spells for item 2001004 - Wand of Tests: the stored "
                           "original item's ItemLevel is not set"},
      {RowState::kStored, ""},
      {RowState::kNotProcessed, kFatal},
      {RowState::kNotProcessed, kFatal},
  };
  ASSERT_EQ(list->size(), std::size(expected));
  for (size_t i = 0; i < list->size(); ++i) {
    // The reader moves forward through the stream, so rows have to be asked for in list order.
    const auto record = reader.Next((*list)[i]);
    ASSERT_TRUE(record) << record.error().Message();
    EXPECT_EQ(record->state, expected[i].state) << i;
    if (expected[i].lastLine.empty()) {
      EXPECT_TRUE(record->lines.empty()) << i;
    } else {
      ASSERT_FALSE(record->lines.empty()) << i;
      EXPECT_TRUE(record->lines.back().starts_with(expected[i].lastLine)) << record->lines.back();
    }
  }
  const auto failed = reader.Next((*list)[1]);  // the list is over: nothing more to read
  EXPECT_TRUE(failed) << "the run ended, so any further row is not processed";
  // The first stream has been read through, so the robe's record needs a fresh stream and a fresh
  // reader, and the helm is asked for first to get past it.
  std::istringstream again(run.standardError);
  pass::RowLogReader robe(again);
  ASSERT_TRUE(robe.Next((*list)[0]));
  const auto record = robe.Next((*list)[1]);
  ASSERT_TRUE(record);
  // The failure comes first and the rollback second; the loop above looked at the rollback alone,
  // so the server's reason is checked here.
  ASSERT_EQ(record->lines.size(), 2u);
  EXPECT_EQ(record->lines[0],
            "Failed to write item 2001002 - Robe of Tests: failed to insert item into "
            "item_template_new_vendor: Error 1644 (45000): the robe is refused");
}

TEST_F(ReportLog, ThePageTellsEachRowsStateAndReasonInABrowser) {
  const auto chromium = FindChromium();
  ASSERT_TRUE(chromium) << "no chromium on PATH and VALDRITH_CHROMIUM unset";
  const ToolRun report = Report({"-filename", "items.csv", "-log", "run.log", "-out", "page.html"});
  ASSERT_EQ(report.exitCode, 0) << report.standardError;
  EXPECT_EQ(report.standardError, "");
  const BrowserRun dom = RunChromium(*chromium, "file://" + dir + "/page.html", {"--dump-dom"});
  ASSERT_EQ(dom.exitCode, 0) << dom.errors;

  // The helm and the bulwark both carry spell 5001, so they point at one scaled copy. The bulwark
  // comes later in the list and its scaling replaces the helm's, so both page rows must carry this
  // same text.
  const std::string shared =
      "shared by 2 rows: line 2 (2001001), line 6 (2001005); holds the scaling of line 6 "
      "(2001005), the last stored by this run";
  // Each key must pick out one table row. The shared text names 2001001 and 2001005 in both of
  // their rows, so a bare entry would fit two rows; these two keys therefore go on into the state
  // that follows the entry.
  const std::map<std::string, std::vector<std::string>> rows{
      {"2001001 stored by this run", {"Helm of Tests", shared}},
      {"2001002", {"failed", "Error 1644 (45000): the robe is refused",
                   "Rolled back item 2001002 - Robe of Tests: nothing of it is stored",
                   "what stands under this entry is from an earlier run"}},
      {"2001003", {"skipped", "Failed to get original item 1003 - Lost Relic: "}},
      {"2001004", {"skipped", "the stored original item's ItemLevel is not set"}},
      {"2001005 stored by this run", {"Bulwark of Tests", "5000 → ", " ▼", "Defense rating 30 → ", shared}},
      {"2001014", {"not processed", kFatal}},
      {"2001015", {"not processed", kFatal}},
  };
  for (const auto& [needle, lines] : rows) {
    const std::vector<std::string> found = TableRowTexts(dom.output, needle);
    ASSERT_EQ(found.size(), 1u) << needle;
    for (const std::string& line : lines) {
      EXPECT_NE(found[0].find(line), std::string::npos) << needle << ": " << line << "\nin: " << found[0];
    }
  }
  // The helm's values went up: nothing of it is marked lower.
  EXPECT_EQ(TableRowTexts(dom.output, "2001001 stored")[0].find("▼"), std::string::npos);
  const std::string text = PageText(dom.output);
  // The states add up to the list: 2 stored, 1 failed, 2 skipped and 2 not processed make 7. The
  // bulwark is the one row counted as lower, for its armor and its defense rating.
  for (const char* line :
       {"Rows in the list 7", "Rows stored by this run 2", "Rows failed 1", "Rows skipped 2",
        "Rows not processed 2", "Rows with a value lower than the source's 1",
        "Spell copies shared by several rows 1", "Lower than the source's (1) 2001005 Bulwark of "
        "Tests: armor, Defense rating"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin: " << text.substr(0, 3000);
  }
  // The page made without a log carries these words, so finding them here would mean the log went
  // unused.
  EXPECT_EQ(text.find("cannot tell"), std::string::npos);
}

TEST_F(ReportLog, WithoutTheLogThePageSaysWhatItCannotTell) {
  const ToolRun report = Report({"-filename", "items.csv", "-out", "page.html"});
  ASSERT_EQ(report.exitCode, 0) << report.standardError;
  const std::string html = ReadFile(dir + "/page.html");
  const std::string text = PageText(html);
  // Three entries stand in the table: helm, robe and bulwark. The lost relic, the wand, the odd
  // blade and the dagger make up the other 4.
  for (const char* line :
       {"this page cannot tell what this run stored from what an earlier run left",
        "Rows stored 3", "Rows not stored 4"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The refused robe stands from the earlier run: by the database alone it is stored.
  EXPECT_NE(TableRowTexts(html, "2001002")[0].find("stored"), std::string::npos);
  EXPECT_EQ(text.find("stored by this run"), std::string::npos);
}

// A log of another list, or cut short: a line that says so and exit status 1, and the page
// still shows what the database holds.
TEST_F(ReportLog, RefusesALogThatIsNotOfTheList) {
  // The helm opens both lists, so the log fits row 1 and the mismatch shows at row 2, where the
  // log tells of the robe.
  WriteFile(dir + "/other.csv", "entry,name\n2001001,Helm of Tests\n2001005,Bulwark of Tests\n");
  WriteFile(dir + "/cut.log", run.standardError.substr(0, run.standardError.find("2001005")));
  const struct {
    std::string list;
    std::string log;
    std::string reason;
  } cases[] = {
      {"other.csv", "run.log", "the log is not of a run on this list: row 2 of the list "
                               "(2001005 - \"Bulwark of Tests\") is not the row"},
      {"items.csv", "cut.log", "the log ends before row 5 of the list (2001005 - \"Bulwark of "
                               "Tests\")"},
  };
  for (const auto& c : cases) {
    const ToolRun report = Report({"-filename", c.list, "-log", c.log, "-out", "page.html"});
    // The status tells of the refused log, yet the page is written. Both cases use page.html, and
    // the log's name in its text shows whose page it is.
    EXPECT_EQ(report.exitCode, 1) << report.standardError;
    ASSERT_EQ(report.messages.size(), 1u) << report.standardError;
    const std::string prefix = "Cannot tell what became of the rows from the log " + c.log + ": ";
    EXPECT_TRUE(report.messages[0].starts_with(prefix + c.reason)) << report.messages[0];
    const std::string html = ReadFile(dir + "/page.html");
    const std::string text = PageText(html);
    EXPECT_NE(text.find("The log " + c.log + " does not tell what became of the rows: " + c.reason),
              std::string::npos);
    EXPECT_EQ(TableRowTexts(html, "Bulwark of Tests 2001005").size(), 1u);
    EXPECT_NE(text.find("Rows the log does not tell"), std::string::npos);
  }
}

TEST_F(ReportLog, NeverWritesOverTheListOrTheLog) {
  // A hard link is the same file under an unrelated name, so a comparison of paths alone would not
  // notice it; ./items.csv covers a second spelling of one path.
  std::filesystem::create_hard_link(dir + "/items.csv", dir + "/same-list.csv");
  const std::string log = ReadFile(dir + "/run.log");
  const struct {
    std::string out;
    std::string message;
  } cases[] = {
      {"items.csv", "-out items.csv is the item list file: the page would write over it\n"},
      {"./items.csv", "-out ./items.csv is the item list file: the page would write over it\n"},
      {"same-list.csv", "-out same-list.csv is the item list file: the page would write over it\n"},
      {"run.log", "-out run.log is the log: the page would write over it\n"},
  };
  for (const auto& c : cases) {
    const ToolRun report = Report({"-filename", "items.csv", "-log", "run.log", "-out", c.out});
    EXPECT_EQ(report.exitCode, 2) << c.out;
    EXPECT_EQ(report.standardError, c.message);
  }
  EXPECT_EQ(ReadFile(dir + "/items.csv"), kList);
  EXPECT_EQ(ReadFile(dir + "/run.log"), log);
}

}  // namespace
}  // namespace valdrith::testing
