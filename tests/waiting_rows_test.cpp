// What the sessions of a run hold while rows wait: a row that waits in the tool for an earlier
// row's turn holds no transaction and no metadata lock on the server, so that an
// administrator's ALTER TABLE or FLUSH TABLES WITH READ LOCK does not queue behind it (and every
// later reader of the tables behind that).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "tests/sql_client.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using Clock = std::chrono::steady_clock;

// 40 armor items, each with a spell of its own, but rows 1 and 3 of the list share spell 501:
// row 3 waits in the tool until row 1 is over. Row 1's destination row is stored already, so
// that another session can hold it.
std::string HeldWorld() {
  std::string sql =
      "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, EffectBasePoints_1) "
      "VALUES ";
  for (int id = 501; id <= 540; ++id) {
    sql += fmt::format("{}({}, 'Ward {}', 6, 22, {})", id == 501 ? "" : ", ", id, id, id % 30);
  }
  sql += "; INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
         "spellid_1) VALUES ";
  for (int entry = 1; entry <= 40; ++entry) {
    const int spell = entry == 3 ? 501 : 500 + entry;
    sql += fmt::format("{}({}, 'Item {}', 4, 4, 3, {}, 50, {})", entry == 1 ? "" : ", ", entry,
                       entry, 80 + entry, spell);
  }
  return sql + "; INSERT INTO item_template_new_vendor (entry, name) VALUES (2000001, 'Old');";
}

std::string HeldList() {
  std::string list = "entry,name,ItemLevel\n";
  for (int entry = 1; entry <= 40; ++entry) list += fmt::format("{},New {},{}\n", 2000000 + entry, entry, 120);
  return list;
}

// The ids of the tool's sessions (those on the world's database but the two given).
std::set<std::string> ToolSessions(const TestWorld& world, const std::string& locker,
                                   const std::string& admin) {
  std::set<std::string> ids;
  for (const Row& row : world.Query(fmt::format(
           "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '{}' AND ID NOT IN ({}, {})",
           world.Name(), locker, admin))) {
    ids.insert(*row[0]);
  }
  return ids;
}

TEST(WaitingRows, ARowThatWaitsInTheToolHoldsNoTransactionAndNoMetadataLock) {
  TestWorld world;
  if (world.Value("SELECT COUNT(*) FROM information_schema.PLUGINS WHERE PLUGIN_NAME = "
                  "'METADATA_LOCK_INFO' AND PLUGIN_STATUS = 'ACTIVE'") == "0") {
    world.Sql("INSTALL SONAME 'metadata_lock_info'");
  }
  world.Sql(HeldWorld());
  const auto config = world.Config();
  const SqlClient locker(config.Host, config.User, config.Password, world.Name());
  ASSERT_TRUE(locker.Connected());
  const std::string lockerId = *locker.Value("SELECT CONNECTION_ID()");
  const std::string adminId = *world.Value("SELECT CONNECTION_ID()");
  locker.Sql("START TRANSACTION; SELECT entry FROM item_template_new_vendor WHERE entry = 2000001 "
             "FOR UPDATE");

  for (const char* connections : {"4", "1"}) {
    SCOPED_TRACE(fmt::format("{} connections", connections));
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", HeldList());
    auto environment = world.ToolEnvironment();
    environment["DB_CONNECTIONS"] = connections;
    BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
    // Row 1 waits for the lock in the server.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline && !tool.Finished() &&
           world.Value("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state = "
                       "'LOCK WAIT'") == "0") {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(tool.Finished()) << tool.StandardError();
    // The other connections go on until each waits in the tool: for row 1, or for room in the
    // scheduling window.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    const std::set<std::string> sessions = ToolSessions(world, lockerId, adminId);
    ASSERT_FALSE(sessions.empty());
    std::set<std::string> waitingInServer;
    for (const Row& row : world.Query("SELECT trx_mysql_thread_id, trx_state FROM "
                                      "information_schema.INNODB_TRX")) {
      if (!sessions.contains(*row[0])) continue;
      // A transaction of the run is open only on the row that waits in the server.
      EXPECT_EQ(*row[1], "LOCK WAIT") << "session " << *row[0];
      waitingInServer.insert(*row[0]);
    }
    EXPECT_EQ(waitingInServer.size(), 1U);
    for (const Row& row : world.Query("SELECT THREAD_ID, LOCK_MODE, TABLE_NAME FROM "
                                      "information_schema.METADATA_LOCK_INFO")) {
      if (!sessions.contains(*row[0])) continue;
      EXPECT_TRUE(waitingInServer.contains(*row[0]))
          << "session " << *row[0] << " holds " << row[1].value_or("") << " on "
          << row[2].value_or("") << " while its row waits in the tool";
    }

    locker.Sql("ROLLBACK");
    const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(exitCode) << tool.StandardError();
    EXPECT_EQ(*exitCode, 0) << tool.StandardError();
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor WHERE name LIKE 'New %'"),
              "40");
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor"), "39");
    // Held again for the next run, which stores the same rows over them.
    locker.Sql("START TRANSACTION; SELECT entry FROM item_template_new_vendor WHERE entry = "
               "2000001 FOR UPDATE");
  }
  locker.Sql("ROLLBACK");
}

}  // namespace
}  // namespace valdrith::testing
