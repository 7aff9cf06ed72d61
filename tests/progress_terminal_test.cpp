// Where a run's status line and tally go when standard error does not go to the terminal:
// to the terminal beside a log file, in the foreground only and unless turned off; never over
// the lines of a pipe.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "internal/db/mysql/connection.h"
#include "tests/interrupting_proxy.h"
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

// While a lost connection is opened again, the status line says so in place of the rate, and
// the rate comes back once the run goes on.
TEST(ProgressTerminal, TheStatusLineSaysWhileTheConnectionIsOpenedAgain) {
  TestWorld world;
  world.Sql("INSERT INTO item_template (entry, name, displayid, itemlevel) "
            "VALUES (7, 'Cap', 3, 10), (8, 'Boots', 4, 12)");
  const auto server = db::mysql::ParseHost(world.Config().Host);
  ASSERT_TRUE(server);
  const InterruptingProxy proxy(server->host, server->port,
                                std::vector<StatementFault>{{"START TRANSACTION", Fault::kCut, 1}});
  auto environment = world.ToolEnvironment();
  environment["DB_HOST"] = fmt::format("127.0.0.1:{}", proxy.Port());
  environment["DB_SSL_MODE"] = "DISABLED";
  environment["VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP"] = "1";
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap of Testing\n2000008,Boots of Testing\n");
  const TerminalRun run =
      RunWithTerminal({"-filename", "items.csv"}, environment, dir, ErrorTo::kFile);
  ASSERT_EQ(run.exitCode, 0) << run.terminal << run.errorStream;
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "2");
  const size_t outage = run.terminal.find("\r[0/2] connection lost; connecting again (0 s)\x1b[K");
  ASSERT_NE(outage, std::string::npos) << run.terminal;
  EXPECT_NE(run.terminal.find(" rows/s, about ", outage), std::string::npos)
      << "the rate comes back after the reconnect: " << run.terminal;
  EXPECT_EQ(run.errorStream.find("connecting again ("), std::string::npos)
      << "the note is the terminal's, not the log's";
}

}  // namespace
}  // namespace valdrith::testing
