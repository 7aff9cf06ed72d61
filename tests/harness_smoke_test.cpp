/*
 * Runs the tool once on a world with one source item, and checks the exit code, the log line and
 * the stored row.
 */
#include <gtest/gtest.h>

#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

TEST(TestWorldHarness, FreshWorldRunsTheTool) {
  TestWorld world;
  world.Sql("INSERT INTO item_template (entry, name, displayid, description) VALUES (7, 'Cap', 3, 'x')");
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap of Testing\n");
  const ToolRun run = RunTool({"-filename", "items.csv"}, world.ToolEnvironment(), dir);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  ASSERT_EQ(run.messages.size(), 1u) << run.standardError;
  EXPECT_EQ(run.messages[0], "Successfully wrote item 2000007 - Cap of Testing to database");
  // The name comes from the list, the description from item 7, whose entry is 2000007 - 2000000.
  EXPECT_EQ(world.Value("SELECT CONCAT(name, '|', description) FROM item_template_new_vendor"),
            "Cap of Testing|x");
}

}  // namespace
}  // namespace valdrith::testing
