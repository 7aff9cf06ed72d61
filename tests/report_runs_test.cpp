// valdrith-report on the runs that are hardest to read back: a list that repeats an entry (its
// later line wrote last), a log that several complete runs appended to, a row whose commit's
// answer was lost (the tables tell whether it is stored), and a stored item removed by hand
// (the spell copy it shares still holds its row's scaling), and a column that a trigger sets.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/pass/row_lines.h"
#include "tests/page_text.h"
#include "tests/report_history.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// The helm twice: the second line writes the entry last.
constexpr const char* kHelmTwice =
    "entry,name,Quality,ItemLevel\n2001001,Helm A,4,232\n2001001,Helm B,4,240\n";
// The helm four times: a trigger refuses "Helm B", the blade ends the run before "Helm C".
constexpr const char* kHelmRefusedAndNotProcessed =
    "entry,name,Quality,ItemLevel\n2001001,Helm A,4,232\n2001001,Helm B,4,240\n"
    "2001014,Odd Blade of Tests,4,120\n2001001,Helm C,4,250\n";
// Robe and helm share the copy of spell 5001 at other levels: the helm's scaling stands in it.
constexpr const char* kRobeThenHelm =
    "entry,name,Quality,ItemLevel\n2001002,Robe of Tests,4,200\n2001001,Helm of Tests,4,232\n";

// The test is on the exact name, so "Helm A" goes in and "Helm B" fails with the signalled error,
// although both list lines have the entry 2001001. What "Helm A" stored therefore still stands
// when the second line is refused.
constexpr const char* kRefuseHelmB =
    "CREATE TRIGGER refuse_helm_b BEFORE INSERT ON item_template_new_vendor FOR EACH ROW "
    "IF NEW.name = 'Helm B' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF";
// The value is set whatever the run computed: the helm, whose source armor is 800 in kWorld, is
// stored with 7, which the page shows as "800 → 7". The trigger must be created before the run,
// since it acts only on rows inserted after it.
constexpr const char* kTriggerSetsArmor =
    "CREATE TRIGGER set_armor BEFORE INSERT ON item_template_new_vendor FOR EACH ROW "
    "SET NEW.armor = 7";
// Subclass 4 is the dagger's, which has a damage modifier, so a run after this gets past the
// blade. The statement changes the source item 1014, from which the listed entry 2001014 is made.
constexpr const char* kFixBlade = "UPDATE item_template SET subclass = 4 WHERE entry = 1014";
// Puts back the subclass that kWorld gives the blade, so a run after this ends at it again.
constexpr const char* kBreakBlade = "UPDATE item_template SET subclass = 14 WHERE entry = 1014";

using Logs = std::vector<std::string>;

size_t Lines(const std::string& log) { return static_cast<size_t>(std::count(log.begin(), log.end(), '\n')); }

// The run's log with the stored line of `entry - name` told as a commit whose answer was lost.
std::string CommitAnswerLost(const std::string& log, int64_t entry, const std::string& name) {
  // Built from the pass's own line pattern, so the search follows that pattern when its wording
  // changes. The patterns go through fmt::runtime, which leaves the check of their arguments to
  // run time.
  const std::string stored = fmt::format(fmt::runtime(pass::kStoredLine), entry, name);
  // This pattern takes a third argument, the error's text; 2013 is the MySQL client's error for a
  // connection lost during a query.
  const std::string lost = fmt::format(fmt::runtime(pass::kCommitFailedLine), entry, name,
                                       "Error 2013 (HY000): Lost connection to server during query");
  std::string edited = log;
  const size_t at = edited.find(stored);
  // Only the first match is replaced, and what stands around it in the line is kept. When the row
  // has no stored line, the log comes back unchanged.
  if (at != std::string::npos) edited.replace(at, stored.size(), lost);
  return edited;
}

// The text of the page's table row of the list's `number`th row.
std::string RowText(const std::string& html, size_t number) {
  const size_t start = html.find(fmt::format("<tr id=\"r{}\"", number));
  // An empty text makes each text expected in that row fail, so a missing row cannot pass
  // unnoticed.
  if (start == std::string::npos) return "";
  return PageText(html.substr(start, html.find("</tr>", start) - start));
}

// Each case plays a history on a world of its own, makes a log from the logs of its runs, and runs
// the report on the list with that log. It then checks the exit status, the texts within single
// rows, the texts on the page as a whole, and those that must not be on it. The tables are left as
// the history made them; only the log may be edited, which is how a lost commit answer is staged.
TEST(ReportRuns, WhatEachRowLeftIsToldByTheTablesAndTheWholeLog) {
  const struct {
    const char* what;
    // Steps that hold SQL leave no log, so the indexes into Logs count runs and not steps: after a
    // trigger step and one run, that run's log is logs[0].
    std::vector<Step> history;
    std::string list;
    std::function<std::string(const Logs&)> log;
    // Options beyond the list, the output and the log. With "-tier" the report can hold the tables
    // against what the row computes at that tier; the same lost commit is "stored" with it and
    // "unknown" without it.
    std::vector<std::string> args;
    // In these cases 1 goes with a row of unknown fate or one that the tables contradict. Rows
    // that failed or were not processed leave it at 0.
    int exitCode;
    // Each text has to be found somewhere in the row's text; a row that is not named here is not
    // checked.
    std::map<size_t, std::vector<std::string>> rows;  // by the row's number in the list
    // A function of the logs, because some texts give a line number that depends on how long the
    // earlier runs' logs are.
    std::function<std::vector<std::string>(const Logs&)> texts;  // on the page
    std::vector<std::string> absent;                             // not on the page
  } cases[] = {
      {"an entry listed twice, with -tier: the later line wrote last, and the robe outside the "
       "list carries the copy",
       {{kRobe, 2}, {kHelmTwice, 2}},
       kHelmTwice,
       [](const Logs& logs) { return logs[1]; },
       {"-tier", "2"},
       0,
       {{1, {"stored by this run", "line 3 of this list stored this entry after it"}},
        {2, {"stored by this run"}}},
       [](const Logs&) {
         // Both helm lines count as stored, though they share one entry. The robe was stored by
         // the earlier run, and its source carries spell 5001 like the helm's, so the helm's run
         // rewrote the copy 3005001 that the robe uses.
         return std::vector<std::string>{
             "Rows stored by this run 2", "Rows the tables contradict 0",
             "Items outside the list whose spell copy this run rewrote 1",
             "item 2001002 \"Robe of Tests\" (not in the list) carries spell copy 3005001 "
             "\"Insight\", which this run rewrote"};
       },
       {"changed since this run", "The tables contradict"}},
      {"a repeat refused and one not processed stand on the line that stored the entry",
       {{"", 0, kRefuseHelmB}, {kHelmRefusedAndNotProcessed, 2}},
       kHelmRefusedAndNotProcessed,
       [](const Logs& logs) { return logs[0]; },
       {"-tier", "2"},
       0,
       {{1, {"stored by this run"}},
        {2, {"failed", "what stands under this entry is from line 2 of this list"}},
        {4, {"not processed", "what stands under this entry is from line 2 of this list"}}},
       [](const Logs&) {
         // The four rows add up: one stored, one failed, and two not processed, which are the
         // blade that ended the run and "Helm C" after it.
         return std::vector<std::string>{"Rows stored by this run 1", "Rows failed 1",
                                         "Rows not processed 2", "Rows the tables contradict 0"};
       },
       {"from an earlier run", "changed since this run", "stored this entry after it"}},
      {"the same without -tier",
       {{"", 0, kRefuseHelmB}, {kHelmRefusedAndNotProcessed, 2}},
       kHelmRefusedAndNotProcessed,
       [](const Logs& logs) { return logs[0]; },
       {},
       0,
       {{2, {"failed", "what stands under this entry is from line 2 of this list"}},
        {4, {"not processed", "what stands under this entry is from line 2 of this list"}}},
       [](const Logs&) { return std::vector<std::string>{"Rows stored by this run 1"}; },
       {"from an earlier run"}},
      {"two complete runs appended to one log: the rows are the second's",
       {{kHelmAndCloak, 2}, {kHelmAndCloak, 2}},
       kHelmAndCloak,
       [](const Logs& logs) { return logs[0] + logs[1]; },
       {"-tier", "2"},
       0,
       {{1, {"stored by this run"}}, {2, {"stored by this run"}}},
       [](const Logs& logs) {
         return std::vector<std::string>{
             fmt::format("holds 2 runs, one after another (a run ends with its fatal line, or "
                         "with the end line of the list's last row): the rows are those of the "
                         "last run, from line {}",
                         Lines(logs[0]) + 1),
             "Rows stored by this run 2", "Rows the tables contradict 0"};
       },
       {"is not of a run on this list"}},
      {"a run a weapon ended, then two complete runs",
       {{kBladeInTheMiddle, 2}, {"", 0, kFixBlade}, {kBladeInTheMiddle, 2}, {kBladeInTheMiddle, 2}},
       kBladeInTheMiddle,
       [](const Logs& logs) { return logs[0] + logs[1] + logs[2]; },
       {"-tier", "2"},
       0,
       {{2, {"stored by this run"}}, {3, {"stored by this run"}}},
       [](const Logs& logs) {
         // The run that the blade ended counts as a run too, so the last one starts after the
         // lines of two logs: with 4 and 9 lines, at 4 + 9 + 1 = 14.
         return std::vector<std::string>{
             fmt::format("holds 3 runs, one after another"),
             fmt::format("the rows are those of the last run, from line {}",
                         Lines(logs[0]) + Lines(logs[1]) + 1),
             "Rows stored by this run 3", "Rows not processed 0"};
       },
       {"is not of a run on this list"}},
      {"a complete run, then one a weapon ended",
       {{"", 0, kFixBlade}, {kBladeInTheMiddle, 2}, {"", 0, kBreakBlade}, {kBladeInTheMiddle, 2}},
       kBladeInTheMiddle,
       [](const Logs& logs) { return logs[0] + logs[1]; },
       {"-tier", "2"},
       0,
       {{1, {"stored by this run"}}, {2, {"not processed", "Error getting DPS modifier"}}},
       [](const Logs& logs) {
         // The blade and the dagger after it make the two rows not processed. The complete run
         // before had stored both, but the rows are told by the last run alone.
         return std::vector<std::string>{
             fmt::format("holds 2 runs, one after another"),
             fmt::format("the rows are those of the last run, from line {}", Lines(logs[0]) + 1),
             "Rows stored by this run 1", "Rows not processed 2"};
       },
       {"is not of a run on this list"}},
      {"a commit's answer lost, with -tier: the tables hold this run's values",
       {{kHelmAndCloak, 2}},
       kHelmAndCloak,
       [](const Logs& logs) { return CommitAnswerLost(logs[0], 2001001, "Helm of Tests"); },
       {"-tier", "2"},
       0,
       {{1, {"stored: the tables hold this run's values; the commit's answer was lost",
             "Failed to commit item 2001001 - Helm of Tests"}}},
       [](const Logs&) {
         // The helm is counted twice here: among the two stored rows, and as the one whose
         // commit's answer was lost.
         return std::vector<std::string>{"Rows stored by this run 2", "Rows failed 0",
                                         "Rows stored whose commit's answer was lost 1"};
       },
       {"earlier run", "unknown"}},
      {"a commit's answer lost, without -tier: a row stands, whose nobody can tell",
       {{kHelmAndCloak, 2}},
       kHelmAndCloak,
       [](const Logs& logs) { return CommitAnswerLost(logs[0], 2001001, "Helm of Tests"); },
       {},
       1,
       {{1, {"unknown: the tables hold a row under this entry"}}},
       [](const Logs&) {
         // Only the cloak counts as stored. The helm is neither stored nor failed, as without a
         // tier there are no computed values to hold its row against.
         return std::vector<std::string>{"Rows stored by this run 1", "Rows failed 0",
                                         "Rows of unknown fate: the commit's answer was lost 1"};
       },
       {"earlier run"}},
      {"a commit's answer lost, and the tables hold another tier's values",
       {{kRobe, 2}, {kRobe, 4}},
       kRobe,
       [](const Logs& logs) { return CommitAnswerLost(logs[0], 2001002, "Robe of Tests"); },
       {"-tier", "2"},
       0,
       {{1, {"failed", "what stands under this entry is not what this row computes"}}},
       [](const Logs&) { return std::vector<std::string>{"Rows failed 1", "Rows stored by this run 0"}; },
       {"from an earlier run", "unknown", "commit's answer was lost 1"}},
      {"a commit's answer lost, and nothing stands under the entry",
       {{kRobe, 2}, {"", 0, "DELETE FROM item_template_new_vendor WHERE entry = 2001002"}},
       kRobe,
       [](const Logs& logs) { return CommitAnswerLost(logs[0], 2001002, "Robe of Tests"); },
       {"-tier", "2"},
       0,
       {{1, {"failed"}}},
       [](const Logs&) { return std::vector<std::string>{"Rows failed 1"}; },
       {"what stands", "unknown"}},
      {"the helm's stored item removed by hand: the copy still holds the helm's scaling",
       {{kRobeThenHelm, 2}, {"", 0, "DELETE FROM item_template_new_vendor WHERE entry = 2001001"}},
       kRobeThenHelm,
       [](const Logs& logs) { return logs[0]; },
       {"-tier", "2"},
       1,
       {{1, {"stored by this run"}}, {2, {"not in the tables"}}},
       [](const Logs&) { return std::vector<std::string>{"Rows the tables contradict 1"}; },
       {"Spell copies changed since this run", "spell copy 3005001"}},
      {"a trigger set the armor as the run wrote: no contradiction, and the page names it",
       {{"", 0, kTriggerSetsArmor}, {kHelmAndCloak, 2}},
       kHelmAndCloak,
       [](const Logs& logs) { return logs[0]; },
       {"-tier", "2"},
       0,
       {{1, {"stored by this run", "800 → 7"}}, {2, {"stored by this run"}}},
       [](const Logs&) {
         // Both rows hold armor 7 instead of the computed value, yet neither counts as
         // contradicted, because the page puts the difference down to the trigger.
         return std::vector<std::string>{
             "Triggers set armor of item_template_new_vendor (trigger set_armor): the tables "
             "hold the trigger's value there",
             "Rows the tables contradict 0"};
       },
       {"changed since this run"}},
      {"the same trigger, and a hand changed a stat: the stat is held against the pass",
       {{"", 0, kTriggerSetsArmor},
        {kHelmAndCloak, 2},
        {"", 0, "UPDATE item_template_new_vendor SET stat_value1 = 1 WHERE entry = 2001001"}},
       kHelmAndCloak,
       [](const Logs& logs) { return logs[0]; },
       {"-tier", "2"},
       1,
       {{1, {"changed since this run", "at tier 2, stat_value1: "}}},
       [](const Logs&) { return std::vector<std::string>{"Rows the tables contradict 1"}; },
       {"armor: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // ReportAfter makes a fresh world each time, so a trigger or a changed blade does not reach
    // the next case.
    const ReportedHistory reported = ReportAfter(c.history, c.list, c.log, c.args);
    const ToolRun& report = reported.report;
    const std::string& html = reported.html;
    const Logs& logs = reported.logs;
    EXPECT_EQ(report.exitCode, c.exitCode) << report.standardError;
    for (const auto& [number, lines] : c.rows) {
      // Cut from the raw page, since the row is found by its id attribute; the checks on the whole
      // page below use the text alone.
      const std::string row = RowText(html, number);
      for (const std::string& line : lines) {
        EXPECT_NE(row.find(line), std::string::npos) << "row " << number << ": " << line
                                                     << "\nin: " << row;
      }
    }
    const std::string text = PageText(html);
    // These are the logs as the runs wrote them, not the one that c.log made for the report.
    for (const std::string& line : c.texts(logs)) {
      EXPECT_NE(text.find(line), std::string::npos) << line << "\nin: " << text.substr(0, 4000);
    }
    // Searched for in the whole page, so a text listed here must not occur in another row or in a
    // heading either.
    for (const std::string& line : c.absent) {
      EXPECT_EQ(text.find(line), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace valdrith::testing
