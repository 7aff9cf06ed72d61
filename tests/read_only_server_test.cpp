// A server switched to read-only mode in the middle of a run, under an account that cannot
// write past it: its session counts as lost, the run waits for a server that takes writes, and
// no row fails for it. The server is a private one, since read-only mode holds for every session
// of it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/private_server.h"
#include "tests/test_world.h"
#include "tests/tool_run.h"

namespace valdrith::testing {
namespace {

using Clock = std::chrono::steady_clock;

int CountPrefixed(const std::vector<std::string>& messages, const std::string& prefix) {
  int count = 0;
  for (const std::string& message : messages) count += message.starts_with(prefix) ? 1 : 0;
  return count;
}

// A private server holding `rows` items, an account with only what the run needs (so without
// the privilege to write past read-only mode), and the list of those items.
struct ReadOnlyWorld {
  static constexpr int kRows = 400;
  PrivateServer server;
  std::string dir = MakeWorkDir();

  ReadOnlyWorld() {
    if (!server.Started()) return;
    const ArmorRows rows = PlainArmorRows(kRows);
    server.Sql(rows.insert);
    server.Sql("CREATE USER 'writer'@'127.0.0.1' IDENTIFIED BY 'writer-pw'; "
               "GRANT SELECT, INSERT, UPDATE, DELETE, CREATE TEMPORARY TABLES ON world.* TO "
               "'writer'@'127.0.0.1'");
    WriteFile(dir + "/items.csv", rows.list);
  }

  std::map<std::string, std::string> Environment() const {
    auto environment = server.ToolEnvironment();
    environment["DB_USER"] = "writer";
    environment["DB_PASSWORD"] = "writer-pw";
    environment["DB_SSL_MODE"] = "DISABLED";
    return environment;
  }

  int Stored() const { return std::stoi(server.Value("SELECT COUNT(*) FROM "
                                                     "item_template_new_vendor").value_or("-1")); }

  // Waits until the run has stored some rows, so that read-only mode meets it in the middle.
  void AwaitSomeRows(BackgroundTool& tool) const {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Stored() < 20) {
      ASSERT_FALSE(tool.Finished()) << tool.StandardError();
      ASSERT_LT(Clock::now(), deadline) << tool.StandardError();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

// Read-only for a few seconds: the run waits it out and stores every row, on one connection and
// on four.
TEST(ReadOnlyServer, AShortSpellOfReadOnlyModeCostsNoRow) {
  ReadOnlyWorld world;
  ASSERT_TRUE(world.server.Started());
  for (const char* connections : {"1", "4"}) {
    SCOPED_TRACE(fmt::format("{} connections", connections));
    world.server.Sql("DELETE FROM item_template_new_vendor");
    auto environment = world.Environment();
    environment["DB_CONNECTIONS"] = connections;
    BackgroundTool tool({"-filename", "items.csv"}, environment, world.dir);
    world.AwaitSomeRows(tool);
    world.server.Sql("SET GLOBAL read_only = ON");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int storedWhileReadOnly = world.Stored();
    world.server.Sql("SET GLOBAL read_only = OFF");
    const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(120));
    const std::string standardError = tool.StandardError();
    ASSERT_TRUE(exitCode) << standardError;
    EXPECT_EQ(*exitCode, 0) << standardError;
    EXPECT_LT(storedWhileReadOnly, ReadOnlyWorld::kRows) << "read-only mode came too late";
    const std::vector<std::string> messages = LogMessages(standardError);
    EXPECT_EQ(CountPrefixed(messages, "Successfully wrote item"), ReadOnlyWorld::kRows)
        << standardError;
    EXPECT_EQ(CountPrefixed(messages, "Failed"), 0) << standardError;
    EXPECT_GE(CountPrefixed(messages, "The connection to the database is lost (Error 1290 "), 1)
        << standardError;
    EXPECT_GE(CountPrefixed(messages, "Connected to the database again, at "), 1) << standardError;
    EXPECT_EQ(world.Stored(), ReadOnlyWorld::kRows);
  }
}

// Read-only for longer than the reconnect window, with one host: the run ends with the fatal
// line naming the row it stops before; every row before it is stored and none has failed.
TEST(ReadOnlyServer, ReadOnlyModeThatOutlastsTheWindowEndsTheRun) {
  ReadOnlyWorld world;
  ASSERT_TRUE(world.server.Started());
  BackgroundTool tool({"-filename", "items.csv"}, world.Environment(), world.dir);
  world.AwaitSomeRows(tool);
  world.server.Sql("SET GLOBAL read_only = ON");
  const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(150));
  world.server.Sql("SET GLOBAL read_only = OFF");
  const std::string standardError = tool.StandardError();
  ASSERT_TRUE(exitCode) << standardError;
  EXPECT_EQ(*exitCode, 1) << standardError;
  const std::vector<std::string> messages = LogMessages(standardError);
  ASSERT_FALSE(messages.empty());
  const int stored = CountPrefixed(messages, "Successfully wrote item");
  EXPECT_EQ(messages.back(),
            fmt::format("Lost the connection to the database: error connecting to database: the "
                        "server is in read-only mode (@@read_only is ON); the run ends here, "
                        "before item {} - Row {}",
                        2'000'001 + stored, 1 + stored))
      << standardError;
  EXPECT_EQ(CountPrefixed(messages, "Failed"), 0) << standardError;
  EXPECT_EQ(world.Stored(), stored);
}

}  // namespace
}  // namespace valdrith::testing
