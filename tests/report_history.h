#pragma once

// The history of a report test's world: runs of the tool and of the preview on lists, and
// statements on the world between them; then the report on a list, and its rows' texts.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/page_text.h"
#include "tests/test_world.h"

namespace valdrith::testing {

// Helm and robe carry spell 5001, the cloak 5002; a weapon whose subclass has no damage
// modifier (it ends a run), and a dagger.
inline constexpr const char* kWorld =
    "INSERT INTO item_template (entry, name, displayid, class, subclass, Quality, itemlevel, "
    "armor, material, delay, dmg_min1, dmg_max1, statsCount, stat_type1, stat_value1, "
    "spellid_1) VALUES "
    "(1001, 'Helm', 1, 4, 4, 3, 200, 800, 6, 0, 0, 0, 1, 4, 30, 5001),"
    "(1002, 'Robe', 2, 4, 1, 2, 100, 50, 7, 0, 0, 0, 1, 5, 20, 5001),"
    "(1003, 'Cloak', 3, 4, 1, 2, 100, 40, 7, 0, 0, 0, 1, 7, 20, 5002),"
    "(1014, 'Odd Blade', 5, 2, 14, 4, 100, 0, 1, 2000, 10, 20, 0, 0, 0, 0),"
    "(1015, 'Dagger', 6, 2, 4, 4, 100, 0, 1, 2000, 10, 20, 0, 0, 0, 0);"
    "INSERT INTO spell_dbc (ID, name_lang_enUS, SpellLevel, Effect_1, EffectAura_1, "
    "EffectBasePoints_1) VALUES (5001, 'Insight', 60, 6, 13, 24), (5002, 'Grace', 60, 6, 13, 14)";

inline constexpr const char* kHelmAndCloak =
    "entry,name,Quality,ItemLevel\n2001001,Helm of Tests,4,232\n2001003,Cloak of Tests,3,150\n";
inline constexpr const char* kRobe = "entry,name,Quality,ItemLevel\n2001002,Robe of Tests,4,232\n";
inline constexpr const char* kBladeInTheMiddle =
    "entry,name,Quality,ItemLevel\n2001001,Helm of Tests,4,232\n2001014,Odd Blade of Tests,4,120\n"
    "2001015,Dagger of Tests,4,120\n";

// One step of a case's history: a run of the tool (or a preview) on a list at a tier, or
// statements on the world. Each run's standard error is kept, in order.
struct Step {
  std::string list;
  int tier = 0;
  std::string sql = {};
  bool preview = false;
};

inline std::vector<std::string> Play(const TestWorld& world, const std::string& dir,
                              const std::vector<Step>& steps) {
  std::vector<std::string> logs;
  for (const Step& step : steps) {
    if (!step.sql.empty()) {
      world.Sql(step.sql);
      continue;
    }
    WriteFile(dir + "/items.csv", step.list);
    const ToolRun run = RunProgram(step.preview ? kPreviewBinary : kToolBinary,
                                   {"-filename", "items.csv", "-tier", std::to_string(step.tier)},
                                   world.ToolEnvironment(), dir);
    EXPECT_FALSE(run.timedOut);
    logs.push_back(run.standardError);
  }
  return logs;
}

// The log with the message of its line that starts with `start` replaced by `message`, and
// every line after it dropped.
inline std::string EndedAt(const std::string& log, const std::string& start, const std::string& message) {
  const size_t at = log.find(": " + start);
  if (at == std::string::npos) return log;
  return log.substr(0, at + 2) + message + "\n";
}

inline ToolRun Report(const TestWorld& world, const std::string& dir, const std::string& list,
               const std::vector<std::string>& extraArgs) {
  WriteFile(dir + "/items.csv", list);
  std::vector<std::string> args{"-filename", "items.csv", "-out", "page.html"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return RunProgram(kReportBinary, args, world.ToolEnvironment(), dir);
}

// A case's history played on a fresh world of kWorld, and the report on `list` after it, with
// -log of the log that `log` makes of the history's logs and the further `args`.
struct ReportedHistory {
  std::vector<std::string> logs;
  ToolRun report;
  std::string html;  // the page
};
inline ReportedHistory ReportAfter(
    const std::vector<Step>& history, const std::string& list,
    const std::function<std::string(const std::vector<std::string>& logs)>& log,
    const std::vector<std::string>& args) {
  TestWorld world;
  world.Sql(kWorld);
  const std::string dir = MakeWorkDir();
  ReportedHistory reported;
  reported.logs = Play(world, dir, history);
  WriteFile(dir + "/run.log", log(reported.logs));
  std::vector<std::string> all{"-log", "run.log"};
  all.insert(all.end(), args.begin(), args.end());
  reported.report = Report(world, dir, list, all);
  reported.html = ReadFile(dir + "/page.html");
  return reported;
}

inline void ExpectRows(const std::string& html,
                const std::map<std::string, std::vector<std::string>>& rows) {
  for (const auto& [needle, lines] : rows) {
    const std::vector<std::string> found = TableRowTexts(html, needle);
    ASSERT_EQ(found.size(), 1u) << needle;
    for (const std::string& line : lines) {
      EXPECT_NE(found[0].find(line), std::string::npos) << needle << ": " << line << "\nin: " << found[0];
    }
  }
}

}  // namespace valdrith::testing
