// A KILL QUERY (an administrator, a watchdog) that lands on any statement of a row's writes
// fails that row, which is rolled back whole, and the next row starts at once on the same
// connection: the tool never waits for answers that the killed session will not send.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Every write to a destination row counts one firing of @fires in the tool's session; the
// firing numbered `k` sleeps until it is killed.
void SleepOnFiring(const TestWorld& world, int k) {
  for (const char* table : {"item_template_new_vendor", "spells_new_vendor"}) {
    for (const char* event : {"INSERT", "UPDATE"}) {
      world.Sql(fmt::format(
          "CREATE TRIGGER {0}_{1} BEFORE {1} ON {0} FOR EACH ROW BEGIN "
          "SET @fires = IFNULL(@fires, 0) + 1; IF @fires = {2} THEN SET @held = SLEEP(60); "
          "END IF; END",
          table, event, k));
    }
  }
}

// Row 1 (item 12) writes its spell's copy and upsert, then its item's copy and upsert: firings
// 1 to 6 (an upsert over an existing row fires both triggers). Rows 2 and 3 come after it.
TEST(KillQuery, AKilledStatementFailsItsRowAndTheNextRowsAreStored) {
  for (const bool oneAtATime : {false, true}) {
    for (int k = 1; k <= 6; ++k) {
      SCOPED_TRACE(fmt::format("firing {}, {}", k, oneAtATime ? "one at a time" : "batched"));
      TestWorld world;
      world.Sql(
          "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
          "spellid_1) VALUES (11, 'Hood', 4, 1, 3, 100, 50, 0), (12, 'Mantle', 4, 2, 3, 100, "
          "90, 5001), (13, 'Greaves', 4, 4, 4, 120, 700, 0);"
          "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, "
          "EffectBasePoints_1) VALUES (5001, 'Ward 10', 6, 22, 9)");
      SleepOnFiring(world, k);
      const std::string dir = MakeWorkDir();
      WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n2000012,New Mantle,150\n"
                                    "2000011,New Hood,150\n2000013,New Greaves,150\n");
      std::map<std::string, std::string> environment = world.ToolEnvironment();
      if (oneAtATime) environment["VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP"] = "1";
      BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
      const auto session = SessionWhere(world, "STATE = 'User sleep'", tool);
      ASSERT_TRUE(session) << tool.StandardError();
      world.Sql("KILL QUERY " + *session);
      const auto killedAt = Clock::now();

      const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(30));
      ASSERT_TRUE(exitCode) << "the run did not end:\n" << tool.StandardError();
      EXPECT_EQ(*exitCode, 0);
      EXPECT_LT(Clock::now() - killedAt, std::chrono::seconds(5)) << tool.StandardError();
      const std::vector<std::string> messages = LogMessages(tool.StandardError());
      for (const char* line : {"Rolled back item 2000012 - New Mantle: nothing of it is stored",
                               "Successfully wrote item 2000011 - New Hood to database",
                               "Successfully wrote item 2000013 - New Greaves to database"}) {
        EXPECT_NE(std::find(messages.begin(), messages.end(), line), messages.end())
            << line << "\n" << tool.StandardError();
      }
      EXPECT_EQ(world.Query("SELECT entry, name, itemlevel FROM item_template_new_vendor WHERE "
                            "entry <> 2000012 ORDER BY entry"),
                (std::vector<Row>{{"2000011", "New Hood", "150"},
                                  {"2000013", "New Greaves", "150"}}));
      // Nothing of the killed row stays, not even the spell written before the kill.
      EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor WHERE entry = 2000012"),
                "0");
      EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor"), "0");
    }
  }
}

}  // namespace
}  // namespace valdrith::testing
