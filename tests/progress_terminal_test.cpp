// Where a run's status line and tally go when standard error does not go to the terminal:
// to the terminal beside a log file, in the foreground only and unless turned off; never over
// the lines of a pipe.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "tests/terminal.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

struct ProgressCase {
  const char* what;
  ErrorTo errorTo;
  bool background;
  std::optional<std::string> setting;  // VALDRITH_PROGRESS
  bool terminalShowsProgress;
};

const ProgressCase kProgressCases[] = {
    {"a log file beside the terminal", ErrorTo::kFile, false, std::nullopt, true},
    {"a log file, the setting on", ErrorTo::kFile, false, "on", true},
    {"a log file, the setting off", ErrorTo::kFile, false, "off", false},
    {"a log file, the setting OFF", ErrorTo::kFile, false, "OFF", false},
    {"a log file, run as a background job", ErrorTo::kFile, true, std::nullopt, false},
    {"a pipe", ErrorTo::kPipe, false, std::nullopt, false},
};

TEST(ProgressTerminal, TheStatusLineGoesToTheTerminalOnlyBesideALogFileInTheForeground) {
  TestWorld world;
  world.Sql("INSERT INTO item_template (entry, name, displayid, itemlevel) "
            "VALUES (7, 'Cap', 3, 10), (8, 'Boots', 4, 12)");
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap of Testing\n2000099,Lost\n"
                                "2000008,Boots of Testing\n");
  const ToolRun plain = RunTool({"-filename", "items.csv"}, world.ToolEnvironment(), dir);
  ASSERT_EQ(plain.exitCode, 0) << plain.standardError;

  static const std::regex drawn(R"(\r\[3/3\] \d+(\.\d)? rows/s, about \d+ s left\x1b\[K)");
  for (const ProgressCase& c : kProgressCases) {
    SCOPED_TRACE(c.what);
    world.Sql("DELETE FROM item_template_new_vendor");
    auto environment = world.ToolEnvironment();
    if (c.setting) environment["VALDRITH_PROGRESS"] = *c.setting;
    const TerminalRun run =
        RunWithTerminal({"-filename", "items.csv"}, environment, dir, c.errorTo, c.background);
    EXPECT_EQ(run.exitCode, 0) << run.terminal;
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "2");
    // Standard error carries the row lines as they are, whatever the terminal shows.
    EXPECT_EQ(LogMessages(run.errorStream), plain.messages) << run.errorStream;
    EXPECT_EQ(run.errorStream.find_first_of("\r\x1b"), std::string::npos) << run.errorStream;
    if (!c.terminalShowsProgress) {
      EXPECT_EQ(run.terminal, "");
      continue;
    }
    EXPECT_TRUE(std::regex_search(run.terminal, drawn)) << run.terminal;
    // The screen is left with the tally alone: the status line is erased.
    std::string screen;
    for (const std::string& line : ScreenLines(run.terminal)) screen += line + "\n";
    EXPECT_EQ(LogMessages(screen),
              std::vector<std::string>{"Processed 3 rows: 2 stored, 1 skipped"})
        << run.terminal;
  }
}

}  // namespace
}  // namespace valdrith::testing
