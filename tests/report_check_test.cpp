// valdrith-report holds what a run's log says against what the tables hold: a preview's log, a
// log of several runs, the row whose rollback the server refused, and tables that a later run
// rewrote (with -tier, by the pass's own scaling in memory). The report and the preview name
// the stored items outside the list that carry a spell copy of the run. Both pages keep their
// table within a window 1400 pixels wide.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "internal/pass/row_lines.h"
#include "tests/chromium.h"
#include "tests/page_text.h"
#include "tests/report_history.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

const std::string kRollBackRefused = fmt::format(
    fmt::runtime(pass::kRollBackRefusedLine), 2001001, "Helm of Tests",
    "Error 1317 (70100): Query execution was interrupted");

TEST(ReportChecks, WhatTheTablesContradictIsMarkedCountedAndFailsTheReport) {
  const struct {
    const char* what;
    std::vector<Step> history;
    std::string list;  // the list the report reads
    std::function<std::string(const std::vector<std::string>& logs)> log;
    std::vector<std::string> args;
    int exitCode;
    std::map<std::string, std::vector<std::string>> rows;  // by a needle in the row
    std::vector<std::string> texts;                        // on the page
    std::vector<std::string> absent;                       // not on the page
  } cases[] = {
      {"a preview's log: nothing of it is in the tables",
       {{kHelmAndCloak, 2, "", true}},
       kHelmAndCloak,
       [](const auto& logs) { return logs[0]; },
       {},
       1,
       {{"Helm of Tests 2001001", {"not in the tables", "the log says this run stored it, but "
                                          "item_template_new_vendor holds no item under entry "
                                          "2001001"}},
        {"Cloak of Tests 2001003", {"not in the tables"}}},
       {"Rows stored by this run 0", "Rows the tables contradict 2"},
       {}},
      {"a log of two runs, the first ended by a weapon: the second's rows count",
       {{kBladeInTheMiddle, 2},
        {"", 0, "UPDATE item_template SET subclass = 4 WHERE entry = 1014"},
        {kBladeInTheMiddle, 2}},
       kBladeInTheMiddle,
       [](const auto& logs) { return logs[0] + logs[1]; },
       {"-tier", "2"},
       0,
       {{"Helm of Tests 2001001", {"stored by this run"}},
        {"Odd Blade of Tests 2001014", {"stored by this run"}},
        {"Dagger of Tests 2001015", {"stored by this run"}}},
       {"holds 2 runs, each after the line that ended the one before it: the rows are those of "
        "the last run, from line",
        "Rows stored by this run 3", "Rows not processed 0", "Rows the tables contradict 0"},
       {"not processed Error getting DPS modifier"}},
      {"the row whose rollback the server refused failed; the rows after it were not processed",
       {{kHelmAndCloak, 2}},
       kHelmAndCloak,
       [](const auto& logs) {
         return EndedAt(logs[0], "Successfully wrote item 2001001", kRollBackRefused);
       },
       {},
       0,
       {{"Helm of Tests 2001001", {"failed", "Failed to roll back item 2001001 - Helm of Tests"}},
        {"Cloak of Tests 2001003", {"not processed", "Failed to roll back item 2001001"}}},
       {"Rows failed 1", "Rows not processed 1"},
       {"Failed (1) 2001003"}},
      {"an old log at tier 2 against rows a later run rewrote at tier 4",
       {{kHelmAndCloak, 2}, {kHelmAndCloak, 4}},
       kHelmAndCloak,
       [](const auto& logs) { return logs[0]; },
       {"-tier", "2"},
       1,
       {{"Helm of Tests 2001001", {"changed since this run", "at tier 2, stat_value1: "}},
        {"Cloak of Tests 2001003", {"changed since this run"}}},
       {"Rows stored by this run 0", "Rows the tables contradict 2",
        "Spell copies changed since this run 2"},
       {}},
      {"the later run's own log at its own tier: nothing contradicts it",
       {{kHelmAndCloak, 2}, {kHelmAndCloak, 4}},
       kHelmAndCloak,
       [](const auto& logs) { return logs[1]; },
       {"-tier", "4"},
       0,
       {{"Helm of Tests 2001001", {"stored by this run"}}, {"Cloak of Tests 2001003", {"stored by this run"}}},
       {"Rows stored by this run 2", "Rows the tables contradict 0"},
       {"changed since this run"}},
      {"a run of another list rescaled a copy that this run's row holds",
       {{kHelmAndCloak, 2}, {kRobe, 5}},
       kHelmAndCloak,
       [](const auto& logs) { return logs[0]; },
       {"-tier", "2"},
       1,
       {{"Helm of Tests 2001001", {"stored by this run"}}, {"Cloak of Tests 2001003", {"stored by this run"}}},
       {"Rows the tables contradict 0", "Spell copies changed since this run 1",
        "spell copy 3005001 (the scaling of row 1, 2001001) is changed since this run at tier "
        "2: EffectBasePoints_1: "},
       // The copy holds the other run's scaling: its items are not this run's to name.
       {"spell copy 3005002", "carries spell copy 3005001"}},
      {"a hand changed a stored item's armor, and removed the cloak's source item",
       {{kHelmAndCloak, 2},
        {"", 0,
         "UPDATE item_template_new_vendor SET armor = 7 WHERE entry = 2001001; "
         "DELETE FROM item_template WHERE entry = 1003"}},
       kHelmAndCloak,
       [](const auto& logs) { return logs[0]; },
       {"-tier", "2"},
       1,
       {{"Helm of Tests 2001001", {"changed since this run", "at tier 2, armor: 2924 by the pass, 7 in the table"}},
        {"Cloak of Tests 2001003", {"changed since this run", "the pass would skip it now: "
                                                              "item_template holds no item under entry 1003"}}},
       {"Rows the tables contradict 2"},
       {"stat_value1"}},
      {"without -tier, a stored item whose spell copy was removed",
       {{kHelmAndCloak, 2}, {"", 0, "DELETE FROM spells_new_vendor WHERE ID = 3005002"}},
       kHelmAndCloak,
       [](const auto& logs) { return logs[0]; },
       {},
       1,
       {{"Helm of Tests 2001001", {"stored by this run"}},
        {"Cloak of Tests 2001003", {"changed since this run", "slot 1 points at spell copy 3005002, "
                                                              "which spells_new_vendor does not hold"}}},
       {"Rows stored by this run 1", "Rows the tables contradict 1"},
       {}},
      {"with -tier, the same: the row's contradiction, not the copy's as well",
       {{kHelmAndCloak, 2}, {"", 0, "DELETE FROM spells_new_vendor WHERE ID = 3005002"}},
       kHelmAndCloak,
       [](const auto& logs) { return logs[0]; },
       {"-tier", "2"},
       1,
       {{"Helm of Tests 2001001", {"stored by this run"}},
        {"Cloak of Tests 2001003", {"changed since this run", "slot 1 points at spell copy 3005002, "
                                                              "which spells_new_vendor does not hold"}}},
       {"Rows stored by this run 1", "Rows the tables contradict 1"},
       {"Spell copies changed since this run"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReportedHistory reported = ReportAfter(c.history, c.list, c.log, c.args);
    const ToolRun& report = reported.report;
    const std::string& html = reported.html;
    EXPECT_EQ(report.exitCode, c.exitCode) << report.standardError;
    ExpectRows(html, c.rows);
    const std::string text = PageText(html);
    for (const std::string& line : c.texts) {
      EXPECT_NE(text.find(line), std::string::npos) << line << "\nin: " << text.substr(0, 4000);
    }
    for (const std::string& line : c.absent) {
      EXPECT_EQ(text.find(line), std::string::npos) << line;
    }
    // A contradiction is also told on standard error, once.
    const bool told = report.standardError.find("The tables contradict the log") != std::string::npos;
    EXPECT_EQ(told, c.exitCode == 1) << report.standardError;
  }
}

// Read from a pipe, a log cannot be read twice to find its last run: the lines after the fatal
// line are refused as another run's, and the report says so.
TEST(ReportChecks, ALogOfTwoRunsFromAPipeIsRefused) {
  TestWorld world;
  world.Sql(kWorld);
  const std::string dir = MakeWorkDir();
  const std::vector<std::string> logs = Play(
      world, dir,
      {{kBladeInTheMiddle, 2},
       {"", 0, "UPDATE item_template SET subclass = 4 WHERE entry = 1014"},
       {kBladeInTheMiddle, 2}});
  const std::string fifo = dir + "/run.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { WriteFile(fifo, logs[0] + logs[1]); });
  const ToolRun report = Report(world, dir, kBladeInTheMiddle, {"-log", "run.log"});
  writer.join();
  EXPECT_EQ(report.exitCode, 1);
  ASSERT_EQ(report.messages.size(), 1u) << report.standardError;
  EXPECT_TRUE(report.messages[0].starts_with(
      "Cannot tell what became of the rows from the log run.log: the log holds another run after "
      "the line that ended this one (\"Error getting DPS modifier: "))
      << report.messages[0];
}

TEST(ReportChecks, TierNeedsTheLog) {
  TestWorld world;
  const std::string dir = MakeWorkDir();
  const ToolRun report = Report(world, dir, kRobe, {"-tier", "2"});
  EXPECT_EQ(report.exitCode, 2);
  EXPECT_EQ(report.standardError,
            "-tier checks the rows that the run's log says it stored: give -log too\n");
}

// One copy serves every item that carries its source spell: a run of the robe's list rescales
// the spell of the helm that an earlier run of another list stored. The preview says so before,
// the report after, with the copy's values; the cloak's copy is another, and the robe is in
// the list.
TEST(SpellCopiesOutsideTheList, ThePreviewAndTheReportNameTheItemsThatCarryThem) {
  TestWorld world;
  world.Sql(kWorld);
  const std::string dir = MakeWorkDir();
  Play(world, dir, {{kHelmAndCloak, 2}});
  const std::string before =
      world.Value("SELECT EffectBasePoints_1 FROM spells_new_vendor WHERE ID = 3005001").value_or("");

  const std::vector<std::string> preview = Play(world, dir, {{kRobe, 4, "", true}});
  const std::string previewPage = PageText(ReadFile(dir + "/valdrith-preview.html"));
  EXPECT_EQ(world.Value("SELECT EffectBasePoints_1 FROM spells_new_vendor WHERE ID = 3005001"), before);

  const std::vector<std::string> run = Play(world, dir, {{kRobe, 4}});
  const std::string after =
      world.Value("SELECT EffectBasePoints_1 FROM spells_new_vendor WHERE ID = 3005001").value_or("");
  ASSERT_NE(after, before);
  WriteFile(dir + "/run.log", run[0]);
  const ToolRun report = Report(world, dir, kRobe, {"-log", "run.log", "-tier", "4"});
  EXPECT_EQ(report.exitCode, 0) << report.standardError;
  const std::string reportPage = PageText(ReadFile(dir + "/page.html"));

  const std::string named =
      "item 2001001 \"Helm of Tests\" (not in the list) carries spell copy 3005001 \"Insight\", "
      "which {}: base points 24 → {} (the source spell's → the scaling of row 1, 2001002)";
  const std::string previewed = fmt::format(fmt::runtime(named), "the run would rewrite", after);
  // The preview's finding: one line for the copy, with how many items outside carry it.
  const std::string copyFinding = fmt::format(
      "items.csv:2: spell copy 3005001 \"Insight\", which the run would rewrite (base points 24 → "
      "{}: the source spell's → this row's scaling), is carried by 1 stored item outside the "
      "list: 2001001 \"Helm of Tests\"\n",
      after);
  EXPECT_NE(preview[0].find(copyFinding), std::string::npos) << preview[0];
  const std::string reported = fmt::format(fmt::runtime(named), "this run rewrote", after);
  for (const auto& [page, title, text] :
       {std::tuple(&previewPage, "Items outside the list whose spell copy the run would rewrite", &previewed),
        std::tuple(&reportPage, "Items outside the list whose spell copy this run rewrote", &reported)}) {
    EXPECT_NE(page->find(std::string(title) + " 1 "), std::string::npos) << *page;
    const size_t list = page->find(std::string(title) + " (1) ");
    ASSERT_NE(list, std::string::npos) << *page;
    EXPECT_NE(page->find(*text, list), std::string::npos) << *text << "\nin: " << *page;
  }
  for (const std::string* page : {&previewPage, &reportPage}) {
    EXPECT_EQ(page->find("item 2001003"), std::string::npos);
    EXPECT_EQ(page->find("item 2001002"), std::string::npos);
  }
}

// The report's and the preview's pages in a window 1400 pixels wide, as headless chromium lays
// them out: the page is no wider than the window, and the table's last column (the spells)
// ends within it, also beside a long name without a break. The stat values the list gives
// show beside source → new.
TEST(Pages, KeepTheirTableWithinAWindow1400PixelsWide) {
  const auto chromium = FindChromium();
  ASSERT_TRUE(chromium) << "no chromium on PATH and VALDRITH_CHROMIUM unset";
  TestWorld world;
  world.Sql(kWorld);
  const std::string dir = MakeWorkDir();
  const std::string longName = "Helm of the " + std::string(90, 'W') + " and the Long Name of " +
                               "the Everlasting Test That Goes On";
  const std::string list = "entry,name,Quality,ItemLevel,stat_type1,stat_value1\n2001001," +
                           longName + ",4,232,4,25\n2001003,Cloak of Tests,3,150,7,12\n";
  Play(world, dir, {{list, 2, "", true}});
  const std::vector<std::string> run = Play(world, dir, {{list, 2}});
  WriteFile(dir + "/run.log", run[0]);
  ASSERT_EQ(Report(world, dir, list, {"-log", "run.log"}).exitCode, 0);

  // Measured by a script added to a copy of the page (the page itself has none).
  constexpr std::string_view kMeasure =
      "<script>const spells = document.querySelector('table.rows th:last-child')"
      ".getBoundingClientRect(); document.body.insertAdjacentHTML('beforeend', "
      "`<pre id=measured>window ${innerWidth} page ${document.documentElement.scrollWidth} "
      "spells ${Math.round(spells.left)} ${Math.ceil(spells.right)}</pre>`);</script>";
  for (const std::string page : {"page", "valdrith-preview"}) {
    SCOPED_TRACE(page);
    const std::string html = ReadFile(dir + "/" + page + ".html");
    EXPECT_NE(PageText(html).find("(listed 25)"), std::string::npos);
    EXPECT_NE(PageText(html).find("(listed 12)"), std::string::npos);
    std::string measured = html;
    measured.insert(measured.rfind("</body>"), kMeasure);
    WriteFile(dir + "/" + page + "-measured.html", measured);
    const BrowserRun dom = RunChromium(*chromium, "file://" + dir + "/" + page + "-measured.html",
                                       {"--window-size=1400,1000", "--dump-dom"});
    ASSERT_EQ(dom.exitCode, 0) << dom.errors;
    int window = 0, width = 0, spellsLeft = 0, spellsRight = 0;
    const size_t at = dom.output.find("<pre id=\"measured\">");
    ASSERT_NE(at, std::string::npos) << dom.output.substr(0, 2000);
    ASSERT_EQ(std::sscanf(dom.output.c_str() + at, "<pre id=\"measured\">window %d page %d spells %d %d",
                          &window, &width, &spellsLeft, &spellsRight),
              4);
    EXPECT_EQ(window, 1400);
    EXPECT_LE(width, window);
    EXPECT_LE(spellsRight, window);
    EXPECT_GE(spellsRight - spellsLeft, 200) << "the spells' column has room for a spell's line";
  }
}

}  // namespace
}  // namespace valdrith::testing
