// What the sessions of a run hold while rows wait: a row that waits in the tool for an earlier
// row's turn holds no transaction and no metadata lock on the server, so that an
// administrator's ALTER TABLE or FLUSH TABLES WITH READ LOCK does not queue behind it (and every
// later reader of the tables behind that).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "tests/sql_client.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// 100 armor items (more than a window of rows read ahead), each with a spell of its own, but
// rows 1 and 3 of the list share spell 501: row 3 waits in the tool until row 1 is over. Row 1's
// destination row is stored already, so that another session can hold it.
std::string HeldWorld() {
  std::string sql =
      "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, EffectBasePoints_1) "
      "VALUES ";
  for (int id = 501; id <= 600; ++id) {
    sql += fmt::format("{}({}, 'Ward {}', 6, 22, {})", id == 501 ? "" : ", ", id, id, id % 30);
  }
  sql += "; INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
         "spellid_1) VALUES ";
  for (int entry = 1; entry <= 100; ++entry) {
    const int spell = entry == 3 ? 501 : 500 + entry;
    sql += fmt::format("{}({}, 'Item {}', 4, 4, 3, {}, 50, {})", entry == 1 ? "" : ", ", entry,
                       entry, 80 + entry, spell);
  }
  return sql + "; INSERT INTO item_template_new_vendor (entry, name) VALUES (2000001, 'Old');";
}

std::string HeldList() {
  std::string list = "entry,name,ItemLevel\n";
  for (int entry = 1; entry <= 100; ++entry) list += fmt::format("{},New {},{}\n", 2000000 + entry, entry, 120);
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

  // Each row reads ahead or, one statement at a time, by itself.
  const struct {
    const char* connections;
    bool oneAtATime;
  } runs[] = {{"4", false}, {"4", true}, {"1", false}};
  for (const auto& [connections, oneAtATime] : runs) {
    SCOPED_TRACE(fmt::format("{} connections{}", connections, oneAtATime ? ", one at a time" : ""));
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", HeldList());
    auto environment = world.ToolEnvironment();
    environment["DB_CONNECTIONS"] = connections;
    if (oneAtATime) environment["VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP"] = "1";
    BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
    // Row 1 waits for the lock in the server (the writes of other rows pass by at once).
    const auto blocked = SessionWhere(world,
                                      "COMMAND = 'Query' AND TIME >= 1 AND INFO LIKE 'REPLACE "
                                      "INTO item_template_new_vendor%'",
                                      tool);
    ASSERT_TRUE(blocked) << tool.StandardError();
    // The other connections go on until each waits in the tool: for row 1, or for room in the
    // scheduling window.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // The run's sessions that wait in the tool are those idle on the server.
    std::set<std::string> idle;
    for (const Row& row : world.Query(fmt::format(
             "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '{}' AND ID NOT IN ({}, "
             "{}) AND COMMAND = 'Sleep'",
             world.Name(), lockerId, adminId))) {
      idle.insert(*row[0]);
    }
    EXPECT_EQ(ToolSessions(world, lockerId, adminId).size(), idle.size() + 1);
    if (std::string_view(connections) != "1") {
      EXPECT_FALSE(idle.empty());
    }
    EXPECT_EQ(world.Value(fmt::format("SELECT COMMAND FROM information_schema.PROCESSLIST WHERE "
                                      "ID = {}", *blocked)),
              "Query");
    for (const Row& row : world.Query("SELECT trx_mysql_thread_id, trx_state FROM "
                                      "information_schema.INNODB_TRX")) {
      EXPECT_FALSE(idle.contains(*row[0]))
          << "session " << *row[0] << " holds a transaction (" << row[1].value_or("")
          << ") while its row waits in the tool";
    }
    for (const Row& row : world.Query("SELECT THREAD_ID, LOCK_MODE, TABLE_NAME FROM "
                                      "information_schema.METADATA_LOCK_INFO")) {
      EXPECT_FALSE(idle.contains(*row[0]))
          << "session " << *row[0] << " holds " << row[1].value_or("") << " on "
          << row[2].value_or("") << " while its row waits in the tool";
    }

    locker.Sql("ROLLBACK");
    const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(exitCode) << tool.StandardError();
    EXPECT_EQ(*exitCode, 0) << tool.StandardError();
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor WHERE name LIKE 'New %'"),
              "100");
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor"), "99");
    // Held again for the next run, which stores the same rows over them.
    locker.Sql("START TRANSACTION; SELECT entry FROM item_template_new_vendor WHERE entry = "
               "2000001 FOR UPDATE");
  }
  locker.Sql("ROLLBACK");
}

}  // namespace
}  // namespace valdrith::testing
