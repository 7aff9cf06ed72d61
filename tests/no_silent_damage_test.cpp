// No row is reported stored while anything of it is missing or damaged: a row whose write
// fails leaves the destination as it was before the row, a weapon keeps its damage when its
// quality has no modifier, a lost deadlock is run again, and a read that the server failed
// fails its row instead of counting as a missing item.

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

// Item 12 carries spells 5001 and 5002; items 11 and 13 carry none.
void LoadItems(const TestWorld& world) {
  world.Sql(
      "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
      "spellid_1, spellid_2) VALUES (11, 'Hood', 4, 1, 3, 100, 50, 0, 0), "
      "(12, 'Mantle', 4, 2, 3, 100, 90, 5001, 5002), (13, 'Greaves', 4, 4, 4, 120, 700, 0, 0);"
      "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, EffectBasePoints_1) "
      "VALUES (5001, 'Ward 10', 6, 22, 9), (5002, 'Haste 20', 6, 22, 19)");
}

// Every row of both destination tables, in key order.
std::vector<std::vector<Row>> Destinations(const TestWorld& world) {
  return {world.Query("SELECT * FROM item_template_new_vendor ORDER BY entry"),
          world.Query("SELECT * FROM spells_new_vendor ORDER BY ID")};
}

bool HasLine(const ToolRun& run, const std::string& line) {
  return std::find(run.messages.begin(), run.messages.end(), line) != run.messages.end();
}

int CountStarting(const ToolRun& run, const std::string& start) {
  return static_cast<int>(std::count_if(run.messages.begin(), run.messages.end(),
                                        [&](const std::string& m) { return m.starts_with(start); }));
}

// Each kind of write of row 2000012 made to fail, on an empty destination and over what an
// earlier line or an earlier run stored under that entry: afterwards the destination holds
// exactly what it held before the row, and the log says why and that nothing of it is stored.
TEST(NoSilentDamage, AFailedWriteLeavesTheDestinationAsItWasBeforeTheRow) {
  struct Fault {
    const char* name;
    const char* event;   // the trigger that refuses the write
    const char* table;
    const char* key;     // the refused row's key
    int firingInEarlierLineCase;  // which firing of the trigger is the refused row's
    const char* line;    // the failure line, before the rollback line
  };
  const Fault faults[] = {
      {"spell copy", "INSERT", "spells_new_vendor", "ID = 3005002", 3,
       "Failed to copy spell 5002: failed to copy spell from temporary table to destination: "
       "Error 1644 (45000): refused"},
      {"spell upsert", "UPDATE", "spells_new_vendor", "ID = 3005002", 2,
       "Failed to write spell 3005002: failed to insert spell into spells_new_vendor: Error 1644 "
       "(45000): refused"},
      {"item copy", "INSERT", "item_template_new_vendor", "entry = 2000012", 3,
       "Failed to copy item 12: failed to copy item from temporary table to destination: Error "
       "1644 (45000): refused"},
      {"item upsert", "UPDATE", "item_template_new_vendor", "entry = 2000012", 2,
       "Failed to write item 2000012 - New Mantle: failed to insert item into "
       "item_template_new_vendor: Error 1644 (45000): refused"},
  };
  enum class Before { kNothing, kEarlierLine, kEarlierRun };
  const char* const earlierRow = "2000012,Old Mantle,140\n";
  const char* const faultedRow = "2000012,New Mantle,150\n";
  for (const Fault& fault : faults) {
    for (const Before before : {Before::kNothing, Before::kEarlierLine, Before::kEarlierRun}) {
      SCOPED_TRACE(fmt::format("{}, {}", fault.name,
                               before == Before::kNothing       ? "empty destination"
                               : before == Before::kEarlierLine ? "earlier line"
                                                                : "earlier run"));
      const std::string dir = MakeWorkDir();
      // What the destination holds before the faulted row, made by a clean run.
      TestWorld world;
      LoadItems(world);
      std::string list = std::string("entry,name,ItemLevel\n") + faultedRow;
      std::vector<std::vector<Row>> expected = Destinations(world);
      if (before != Before::kNothing) {
        TestWorld clean;
        LoadItems(clean);
        const TestWorld& earlier = before == Before::kEarlierRun ? world : clean;
        ASSERT_EQ(RunOnList(earlier, dir, std::string("entry,name,ItemLevel\n") + earlierRow)
                      .exitCode, 0);
        expected = Destinations(earlier);
        if (before == Before::kEarlierLine) {
          list = std::string("entry,name,ItemLevel\n") + earlierRow + faultedRow;
        }
      }
      ASSERT_FALSE(expected[0].empty() && before != Before::kNothing);
      // The trigger counts its firings on the refused key in the tool's session.
      const int firing = before == Before::kEarlierLine ? fault.firingInEarlierLineCase : 1;
      world.Sql(fmt::format(
          "CREATE TRIGGER fault BEFORE {} ON {} FOR EACH ROW BEGIN IF NEW.{} THEN "
          "SET @firings = IFNULL(@firings, 0) + 1; IF @firings = {} THEN SIGNAL SQLSTATE '45000' "
          "SET MESSAGE_TEXT = 'refused'; END IF; END IF; END",
          fault.event, fault.table, fault.key, firing));

      const ToolRun run = RunOnList(world, dir, list);
      EXPECT_EQ(run.exitCode, 0) << run.standardError;
      EXPECT_TRUE(HasLine(run, fault.line)) << run.standardError;
      ASSERT_FALSE(run.messages.empty());
      EXPECT_EQ(run.messages.back(), "Rolled back item 2000012 - New Mantle: nothing of it is stored")
          << run.standardError;
      EXPECT_EQ(Destinations(world), expected);
    }
  }
}

// A write that the server refuses logs the server's own reason, whatever kind of write it is.
TEST(NoSilentDamage, AFailedUpsertSaysWhy) {
  struct Case {
    const char* name;
    const char* setup;
    const char* list;
    const char* reason;
  };
  const Case cases[] = {
      {"item level beyond its column", "", "entry,name,ItemLevel\n2000011,Hood,70000\n",
       "Failed to write item 2000011 - Hood: failed to insert item into item_template_new_vendor: "
       "Error 1264 (22003): Out of range value for column 'itemlevel' at row 1"},
      {"name that its column cannot hold", "ALTER TABLE item_template_new_vendor MODIFY name "
       "VARCHAR(255) CHARACTER SET latin1 NOT NULL DEFAULT ''",
       "entry,name,ItemLevel\n2000011,Hood \xF0\x9F\x94\xA5,100\n",
       "Failed to write item 2000011 - Hood \xF0\x9F\x94\xA5: failed to insert item into "
       "item_template_new_vendor: Error 1366 (22007): Incorrect string value: '\\xF0\\x9F\\x94\\xA5' "
       "for column `{db}`.`item_template_new_vendor`.`name` at row 1"},
      {"spell base points beyond their column", "ALTER TABLE spells_new_vendor MODIFY "
       "EffectBasePoints_1 TINYINT NOT NULL DEFAULT 0",
       "entry,name,ItemLevel\n2000012,Mantle,1000\n",
       "Failed to write spell 3005002: failed to insert spell into spells_new_vendor: Error 1264 "
       "(22003): Out of range value for column 'EffectBasePoints_1' at row 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    LoadItems(world);
    if (*c.setup != '\0') world.Sql(c.setup);
    const ToolRun run = RunOnList(world, MakeWorkDir(), c.list);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    const std::string reason =
        fmt::format(fmt::runtime(c.reason), fmt::arg("db", world.Name()));
    EXPECT_TRUE(HasLine(run, reason)) << run.standardError;
    EXPECT_EQ(CountStarting(run, "Rolled back item 20000"), 1) << run.standardError;
    EXPECT_EQ(CountStarting(run, "Successfully wrote item"), 0) << run.standardError;
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor"), "0");
  }
}

// A destination spell table that is not laid out like its source fails every row that carries
// a spell, with the copy's error, instead of storing spells without their other columns.
TEST(NoSilentDamage, ASpellTableOfAnotherShapeFailsTheRowsThatCarrySpells) {
  for (const char* change : {"ADD COLUMN extra INT NOT NULL DEFAULT 0", "DROP COLUMN Category"}) {
    SCOPED_TRACE(change);
    TestWorld world;
    LoadItems(world);
    world.Sql(std::string("ALTER TABLE spells_new_vendor ") + change);
    const ToolRun run = RunOnList(world, MakeWorkDir(),
                                  "entry,name,ItemLevel\n2000011,Hood,100\n2000012,Mantle,100\n"
                                  "2000013,Greaves,100\n");
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_TRUE(HasLine(run, "Failed to copy spell 5001: failed to copy spell from temporary table "
                             "to destination: Error 1136 (21S01): Column count doesn't match "
                             "value count at row 1"))
        << run.standardError;
    EXPECT_TRUE(HasLine(run, "Rolled back item 2000012 - Mantle: nothing of it is stored"));
    // The row's later spell is not tried.
    EXPECT_EQ(CountStarting(run, "Failed to copy spell 5002"), 0) << run.standardError;
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor"), "0");
    EXPECT_EQ(world.Query("SELECT entry FROM item_template_new_vendor ORDER BY entry"),
              (std::vector<Row>{{"2000011"}, {"2000013"}}));
  }
}

// A weapon whose quality has no modifier keeps its stored damage and says so; the rest of the
// row is stored as usual.
TEST(NoSilentDamage, AWeaponWithoutAQualityModifierKeepsItsDamage) {
  TestWorld world;
  world.Sql("INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, delay, "
            "dmg_min1, dmg_max1, dmg_min2, dmg_max2, stat_type1, stat_value1) VALUES "
            "(21, 'Axe', 2, 1, 4, 100, 2600, 40, 75, 0, 0, 7, 20)");
  const ToolRun run = RunOnList(world, MakeWorkDir(),
                                "entry,name,Quality,ItemLevel\n2000021,Heirloom Axe,7,150\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.messages,
            (std::vector<std::string>{"Failed to scale DPS: invalid Quality key: 7",
                                      "Successfully wrote item 2000021 - Heirloom Axe to database"}));
  EXPECT_EQ(world.Value("SELECT CONCAT(dmg_min1, '-', dmg_max1, '|', Quality, '|', itemlevel) "
                        "FROM item_template_new_vendor"),
            "40-75|7|150");
}

int64_t Deadlocks(const TestWorld& world) {
  return std::stoll(world.Value("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                "WHERE VARIABLE_NAME = 'INNODB_DEADLOCKS'")
                        .value_or("0"));
}

// The row's second spell copy waits for a row that another session holds, and that session
// then asks for the row that the tool's first copy holds: the server picks the tool's (smaller)
// transaction as the victim. The row is run again once the other session is done, and stored
// whole, with the lines of a row that never had to be.
TEST(NoSilentDamage, ARowChosenAsADeadlockVictimIsRunAgainAndStoredWhole) {
  for (const bool oneAtATime : {false, true}) {
    SCOPED_TRACE(oneAtATime ? "one statement at a time" : "batched");
    TestWorld cleanWorld;
    LoadItems(cleanWorld);
    const ToolRun clean =
        RunOnList(cleanWorld, MakeWorkDir(), "entry,name,ItemLevel\n2000012,Mantle,150\n");
    ASSERT_EQ(clean.exitCode, 0);
    const std::vector<std::vector<Row>> expected = Destinations(cleanWorld);

    TestWorld world;
    LoadItems(world);
    world.Sql("CREATE TABLE ballast (n INT PRIMARY KEY)");

    const db::mysql::MySqlConfig config = world.Config();
    SqlClient other(config.Host, config.User, config.Password, config.Database);
    // A transaction heavier than the tool's holds the row of the second copy.
    other.Sql("START TRANSACTION; INSERT INTO ballast SELECT seq FROM seq_1_to_200; "
              "INSERT INTO spells_new_vendor (ID) VALUES (3005002)");
    const int64_t deadlocksBefore = Deadlocks(world);
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n2000012,Mantle,150\n");
    auto environment = world.ToolEnvironment();
    if (oneAtATime) environment["VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP"] = "1";
    BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
    // Waiting in a spell copy for a while, which it does only on a row lock here.
    ASSERT_TRUE(SessionWhere(
        world, "INFO LIKE 'INSERT INTO spells_new_vendor SELECT%' AND TIME_MS > 300", tool))
        << tool.StandardError();
    other.Sql("SELECT ID FROM spells_new_vendor WHERE ID = 3005001 FOR UPDATE");
    other.Sql("ROLLBACK");

    const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(30));
    ASSERT_TRUE(exitCode) << tool.StandardError();
    EXPECT_EQ(*exitCode, 0);
    EXPECT_GT(Deadlocks(world), deadlocksBefore);
    EXPECT_EQ(LogMessages(tool.StandardError()), clean.messages);
    EXPECT_EQ(Destinations(world), expected);
  }
}

// The merge's read killed while it waits for a table lock logs its own line and fails its row:
// no fallback item is stored under "Successfully", and the next row goes on.
TEST(NoSilentDamage, AKilledMergeReadFailsItsRowAndStoresNothing) {
  TestWorld world;
  LoadItems(world);
  const db::mysql::MySqlConfig config = world.Config();
  SqlClient locker(config.Host, config.User, config.Password, config.Database);
  locker.Sql("LOCK TABLES item_template WRITE");
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n2000012,Mantle,150\n2000013,Greaves,150\n");
  BackgroundTool tool({"-filename", "items.csv"}, world.ToolEnvironment(), dir);
  // The rows' stored items are read ahead together first: killed, that read fails no row, and
  // each row reads its own item again, which is the read killed here.
  const auto ahead =
      SessionWhere(world, "STATE LIKE 'Waiting for table%' AND INFO LIKE '%entry IN (%'", tool);
  ASSERT_TRUE(ahead) << tool.StandardError();
  world.Sql("KILL QUERY " + *ahead);
  const auto session = SessionWhere(
      world, "STATE LIKE 'Waiting for table%' AND INFO NOT LIKE '%entry IN (%'", tool);
  ASSERT_TRUE(session) << tool.StandardError();
  world.Sql("KILL QUERY " + *session);
  locker.Sql("UNLOCK TABLES");

  const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(30));
  ASSERT_TRUE(exitCode) << tool.StandardError();
  EXPECT_EQ(*exitCode, 0);
  EXPECT_EQ(LogMessages(tool.StandardError()),
            (std::vector<std::string>{
                "Error finding original item with entry 12: Error 1317 (70100): Query execution "
                "was interrupted",
                "Failed to convert item 2000012 - Mantle to DbItem: Error 1317 (70100): Query "
                "execution was interrupted",
                "Successfully wrote item 2000013 - Greaves to database"}));
  EXPECT_EQ(world.Query("SELECT entry FROM item_template_new_vendor"),
            (std::vector<Row>{{"2000013"}}));
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor"), "0");
}

// A world of armor pieces that share their spells from a small pool, so that two runs at once
// contend for the same spell copies; every piece has the same level and quality, so a shared
// spell is scaled alike by whichever row stores it last.
void LoadSharedSpellWorld(const TestWorld& world, int items) {
  world.Sql("INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, "
            "EffectBasePoints_1) SELECT 6000 + seq, CONCAT('Ward ', seq), 6, 22, seq FROM "
            "seq_1_to_20");
  world.Sql(fmt::format(
      "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
      "material, spellid_1, spellid_2, spellid_3) SELECT seq, CONCAT('Piece ', seq), 4, 2, 3, "
      "100, 90, 1, 6001 + seq % 20, 6001 + (seq * 7) % 20, IF(seq % 3 = 0, 6001 + (seq * 13) % "
      "20, 0) FROM seq_1_to_{}",
      items));
}

std::string ListOf(int first, int last) {
  std::string list = "entry,name,Quality,ItemLevel\n";
  for (int entry = first; entry <= last; ++entry) {
    list += fmt::format("{},New Piece {},4,180\n", 2000000 + entry, entry);
  }
  return list;
}

// Two content developers running the tool at once on one world, over the same list and over
// lists that overlap: both runs end with every row stored, with no failure line, and the
// destination equal to one clean run's over the rows of both.
TEST(NoSilentDamage, TwoRunsAtOnceBothStoreEveryRow) {
  constexpr int kItems = 400;
  struct Case {
    const char* name;
    int firstA, lastA, firstB, lastB;
  };
  const Case cases[] = {
      {"same list", 1, kItems, 1, kItems},
      {"overlapping lists", 1, kItems * 2 / 3, kItems / 3, kItems},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld clean;
    LoadSharedSpellWorld(clean, kItems);
    ASSERT_EQ(RunOnList(clean, MakeWorkDir(), ListOf(1, kItems)).exitCode, 0);

    TestWorld world;
    LoadSharedSpellWorld(world, kItems);
    const std::string dirA = MakeWorkDir();
    const std::string dirB = MakeWorkDir();
    WriteFile(dirA + "/items.csv", ListOf(c.firstA, c.lastA));
    WriteFile(dirB + "/items.csv", ListOf(c.firstB, c.lastB));
    BackgroundTool runA({"-filename", "items.csv"}, world.ToolEnvironment(), dirA);
    BackgroundTool runB({"-filename", "items.csv"}, world.ToolEnvironment(), dirB);
    const std::optional<int> exitA = runA.Wait(std::chrono::seconds(120));
    const std::optional<int> exitB = runB.Wait(std::chrono::seconds(120));
    ASSERT_EQ(exitA, 0);
    ASSERT_EQ(exitB, 0);
    for (const BackgroundTool* run : {&runA, &runB}) {
      const std::vector<std::string> messages = LogMessages(run->StandardError());
      const auto failure = std::find_if(messages.begin(), messages.end(), [](const auto& m) {
        return m.starts_with("Failed") || m.starts_with("Rolled back");
      });
      EXPECT_EQ(failure, messages.end()) << *failure;
    }
    EXPECT_EQ(Destinations(world), Destinations(clean));
  }
}

}  // namespace
}  // namespace valdrith::testing
