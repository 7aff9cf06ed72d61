/*
 * Checks the test harness itself before other tests lean on it: one test runs the tool on a fresh
 * world and reads back the stored item, the other starts a private server with an option it
 * rejects and expects each later call to report a test failure and return an empty result.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/private_server.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

TEST(TestWorldHarness, FreshWorldRunsTheTool) {
  TestWorld world;
  // The list below gives no description, so the 'x' read back at the end can only come from this
  // stored row.
  world.Sql("INSERT INTO item_template (entry, name, displayid, description) VALUES (7, 'Cap', 3, 'x')");
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap of Testing\n");
  const ToolRun run = RunTool({"-filename", "items.csv"}, world.ToolEnvironment(), dir);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  ASSERT_EQ(run.messages.size(), 1u) << run.standardError;
  EXPECT_EQ(run.messages[0], "Successfully wrote item 2000007 - Cap of Testing to database");
  EXPECT_EQ(world.Value("SELECT CONCAT(name, '|', description) FROM item_template_new_vendor"),
            "Cap of Testing|x");
}

}  // namespace
// A private server that cannot start fails the test that asked for it, and each statement on it
// fails the test again instead of ending the test program.
TEST(PrivateServerHarness, AServerThatDidNotStartFailsItsStatementsWithoutEndingTheProgram) {
  std::unique_ptr<PrivateServer> server;
  // The macro catches the failure raised inside its statement, so the pointer is declared outside
  // to outlive it.
  EXPECT_NONFATAL_FAILURE(server = std::make_unique<PrivateServer>("--no-such-option"),
                          "the private server did not start");
  ASSERT_FALSE(server->Started());
  EXPECT_NONFATAL_FAILURE(server->Sql("SELECT 1"), "no statement runs");
  // Starts with one row, so that the check for empty shows that the call's result was assigned;
  // the value below starts engaged for the same reason.
  std::vector<Row> rows{{}};
  EXPECT_NONFATAL_FAILURE(rows = server->Query("SELECT 1"), "no statement runs");
  EXPECT_TRUE(rows.empty());
  std::optional<std::string> value = "";
  EXPECT_NONFATAL_FAILURE(value = server->Value("SELECT 1"), "no statement runs");
  EXPECT_FALSE(value);
}

}  // namespace valdrith::testing
