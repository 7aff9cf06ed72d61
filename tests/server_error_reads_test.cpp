// Reads that the server or the connection fails: the merge's lookup of the stored item, its
// lookup under the list row's own entry, and the read of a spell. Each read writes its own line,
// naming what it looked for, and then the row fails with its end line; nothing of the row is
// stored, and the rows after it go on.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/private_server.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Item 11 carries no spell, item 12 carries spell 5001, item 13 carries none.
void LoadItems(const TestWorld& world) {
  world.Sql(
      "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
      "spellid_1) VALUES (11, 'Hood', 4, 1, 3, 100, 50, 0), (12, 'Mantle', 4, 2, 3, 100, 90, "
      "5001), (13, 'Greaves', 4, 4, 4, 120, 700, 0);"
      "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, EffectBasePoints_1) "
      "VALUES (5001, 'Ward 10', 6, 22, 9)");
}

// Item 11 taken out of the stored items, and item_template made a view that reads the rest
// through held(), which sleeps when it meets entry 2000011: the merge's first lookup of
// 2000011 finds no row, and its second one waits in the sleep.
void HoldTheDirectLookup(const TestWorld& world) {
  world.Sql(
      "DELETE FROM item_template WHERE entry = 11;"
      "INSERT INTO item_template (entry, name) VALUES (2000011, 'Generated Hood');"
      "RENAME TABLE item_template TO item_rows");
  world.Sql(
      "CREATE FUNCTION held(e BIGINT) RETURNS INT NOT DETERMINISTIC NO SQL BEGIN "
      "IF e = 2000011 THEN DO SLEEP(60); END IF; RETURN 1; END");
  world.Sql("CREATE VIEW item_template AS SELECT * FROM item_rows WHERE held(entry)");
}

enum class Interruption {
  kNone,              // the read fails by itself
  kKillQuery,         // the read is killed while it waits
  kKillConnection,    // the read's connection is killed while it waits
};

struct Case {
  const char* name;
  std::function<void(const TestWorld&)> prepare;
  // A table the test locks for writing, so that the read waits for it; none when empty.
  std::string lockedTable;
  // The processlist condition of the waiting read.
  std::string waiting;
  Interruption interruption;
  bool withoutDatabase;
  std::string list;
  // The run's lines up to the failing row's end line, {db} for the world's name.
  std::vector<std::string> lines;
  // The run's lines after that; when the connection was killed, instead the rows that follow,
  // each "entry,name,source entry".
  std::vector<std::string> after;
};

std::string Filled(const std::string& line, const TestWorld& world) {
  return fmt::format(fmt::runtime(line), fmt::arg("db", world.Name()));
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// A read whose connection was lost is no failure of its row: the connection is opened anew
// between two attempts of the row, which runs again. After the lines of the reconnect, every row
// is stored, in the list's order ("entry,name,source entry"), the cut one included, and no read
// failed.
void ExpectRowsRunAgain(const std::vector<std::string>& messages, const std::string& lost,
                        const std::vector<std::string>& rows) {
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "The connection to the database is lost (" + lost +
                             "); connecting again, for up to 60 s");
  EXPECT_TRUE(messages[1].starts_with("Connected to the database again, at ")) << messages[1];
  std::vector<std::string> stored, expected;
  for (size_t at = 2; at < messages.size(); ++at) {
    EXPECT_FALSE(messages[at].starts_with("Error") || messages[at].starts_with("Failed"))
        << messages[at];
    if (messages[at].starts_with("Successfully wrote item")) stored.push_back(messages[at]);
  }
  for (const std::string& row : rows) {
    const std::vector<std::string> cells = Split(row, ',');
    expected.push_back(
        fmt::format("Successfully wrote item {} - {} to database", cells[0], cells[1]));
  }
  EXPECT_EQ(stored, expected);
}

// (A lost connection under the held lookup of the row's own entry would hold the row again when
// it runs again, so the lost connection is shown on the first lookup and on a spell's read.)
TEST(ServerErrorReads, EachFailedReadWritesItsOwnLineAndThenFailsItsRow) {
  const std::string lost = "Error 2013 (HY000): Lost connection to server during query";
  const std::string killed = "Error 1317 (70100): Query execution was interrupted";
  const std::string noRows = "sql: no rows in result set";
  const std::string noItems = "Error 1146 (42S02): Table '{db}.item_template' doesn't exist";
  const std::string noSpells = "Error 1146 (42S02): Table '{db}.spell_dbc' doesn't exist";
  const std::string noDatabase = "Error 1046 (3D000): No database selected";
  const std::string hoodAndGreaves =
      "entry,name,ItemLevel\n2000011,New Hood,150\n2000013,New Greaves,150\n";
  const std::string threeRows = "entry,name,ItemLevel\n2000011,New Hood,150\n"
                                "2000012,New Mantle,150\n2000013,New Greaves,150\n";
  const std::string mantleFirst = "entry,name,ItemLevel\n2000012,New Mantle,150\n"
                                  "2000013,New Greaves,150\n2000011,New Hood,150\n";
  // After the held direct lookup: a row whose item is stored nowhere, read through the view.
  const std::string hoodThenLost = "entry,name,ItemLevel\n2000011,New Hood,150\n2000099,Lost,150\n";
  const std::vector<std::string> lostRow = {
      "Error finding original item with entry 99: " + noRows,
      "Error finding item with direct entry 2000099: " + noRows,
      "Failed to get original item 99 - Lost: " + noRows};
  const auto greavesStored = std::vector<std::string>{
      "Successfully wrote item 2000013 - New Greaves to database"};
  const auto noChange = [](const TestWorld&) {};

  const Case cases[] = {
      {"the stored item's lookup, its table missing",
       [](const TestWorld& world) { world.Sql("RENAME TABLE item_template TO item_gone"); }, "",
       "", Interruption::kNone, false, hoodAndGreaves,
       {"Error finding original item with entry 11: " + noItems,
        "Failed to convert item 2000011 - New Hood to DbItem: " + noItems},
       {"Error finding original item with entry 13: " + noItems,
        "Failed to convert item 2000013 - New Greaves to DbItem: " + noItems}},
      {"the stored item's lookup, no database selected", noChange, "", "", Interruption::kNone,
       true, hoodAndGreaves,
       {"Error finding original item with entry 11: " + noDatabase,
        "Failed to convert item 2000011 - New Hood to DbItem: " + noDatabase},
       {"Error finding original item with entry 13: " + noDatabase,
        "Failed to convert item 2000013 - New Greaves to DbItem: " + noDatabase}},
      {"the stored item's lookup, killed", noChange, "item_template",
       "STATE LIKE 'Waiting for table%'", Interruption::kKillQuery, false, hoodAndGreaves,
       {"Error finding original item with entry 11: " + killed,
        "Failed to convert item 2000011 - New Hood to DbItem: " + killed},
       greavesStored},
      {"the stored item's lookup, its connection lost", noChange, "item_template",
       "STATE LIKE 'Waiting for table%'", Interruption::kKillConnection, false, threeRows,
       {},
       {"2000011,New Hood,11", "2000012,New Mantle,12", "2000013,New Greaves,13"}},
      {"the lookup under the row's own entry, killed", HoldTheDirectLookup, "",
       "STATE = 'User sleep'", Interruption::kKillQuery, false, hoodThenLost,
       {"Error finding original item with entry 11: " + noRows,
        "Error finding item with direct entry 2000011: " + killed,
        "Failed to convert item 2000011 - New Hood to DbItem: " + killed},
       lostRow},
      {"a spell's read, its table missing",
       [](const TestWorld& world) { world.Sql("RENAME TABLE spell_dbc TO spell_gone"); }, "", "",
       Interruption::kNone, false, mantleFirst,
       {"failed to get the spell: 5001 error: failed to get spell: " + noSpells,
        "Failed to get spells for item 2000012 - New Mantle: failed to get spell: " + noSpells},
       {"Successfully wrote item 2000013 - New Greaves to database",
        "Successfully wrote item 2000011 - New Hood to database"}},
      {"a spell's read, killed", noChange, "spell_dbc", "STATE LIKE 'Waiting for table%'",
       Interruption::kKillQuery, false, mantleFirst,
       {"failed to get the spell: 5001 error: failed to get spell: " + killed,
        "Failed to get spells for item 2000012 - New Mantle: failed to get spell: " + killed},
       {"Successfully wrote item 2000013 - New Greaves to database",
        "Successfully wrote item 2000011 - New Hood to database"}},
      {"a spell's read, its connection lost", noChange, "spell_dbc",
       "STATE LIKE 'Waiting for table%'", Interruption::kKillConnection, false, mantleFirst,
       {},
       {"2000012,New Mantle,12", "2000013,New Greaves,13", "2000011,New Hood,11"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    LoadItems(world);
    c.prepare(world);
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", c.list);
    auto environment = world.ToolEnvironment();
    if (c.withoutDatabase) environment["DB_NAME"] = "";

    const db::mysql::MySqlConfig config = world.Config();
    std::optional<SqlClient> locker;
    if (!c.lockedTable.empty()) {
      locker.emplace(config.Host, config.User, config.Password, config.Database);
      locker->Sql("LOCK TABLES " + c.lockedTable + " WRITE");
    }
    const auto started = Clock::now();
    BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
    std::string waiting = c.waiting;
    if (c.interruption == Interruption::kKillQuery) {
      // The rows' stored items and spells are read ahead together first: killed, that read
      // fails no row, and each row reads its own keys again; the first of those reads to wait,
      // a later statement of the session, is the one killed below.
      const auto ahead = SessionWhere(world, c.waiting, tool);
      ASSERT_TRUE(ahead) << tool.StandardError();
      const std::optional<std::string> query =
          world.Value("SELECT QUERY_ID FROM information_schema.PROCESSLIST WHERE ID = " + *ahead);
      ASSERT_TRUE(query);
      world.Sql("KILL QUERY " + *ahead);
      waiting = "(" + c.waiting + ") AND QUERY_ID > " + *query;
    }
    if (c.interruption != Interruption::kNone) {
      const auto session = SessionWhere(world, waiting, tool);
      ASSERT_TRUE(session) << tool.StandardError();
      world.Sql((c.interruption == Interruption::kKillQuery ? "KILL QUERY " : "KILL CONNECTION ") +
                *session);
    }
    if (locker) locker->Sql("UNLOCK TABLES");

    const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(exitCode) << tool.StandardError();
    EXPECT_EQ(*exitCode, 0);
    // A read broken off leaves the connection answering the next read at once.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(30));
    const std::vector<std::string> messages = LogMessages(tool.StandardError());
    ASSERT_GE(messages.size(), c.lines.size()) << tool.StandardError();
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(messages[i], Filled(c.lines[i], world)) << "line " << i;
    }
    if (c.interruption == Interruption::kKillConnection) {
      ExpectRowsRunAgain(messages, lost, c.after);
      continue;
    } else {
      std::vector<std::string> after;
      for (const std::string& line : c.after) after.push_back(Filled(line, world));
      EXPECT_EQ(std::vector<std::string>(messages.begin() + c.lines.size(), messages.end()), after);
    }
    // The failed row stored nothing, not even under a fallback record.
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor WHERE entry = " +
                          Split(Split(c.list, '\n')[1], ',')[0]),
              "0");
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor"), "0");
  }
}

// A read that waits out the server's lock wait timeout (here 1 s) is sent again, up to three
// times more, 10 to 100 ms apart; only the answer that counts is logged. A table held locked
// for a few waits costs no line; one held past all four waits fails the row once.
TEST(ServerErrorReads, AReadThatLosesALockWaitIsSentAgain) {
  PrivateServer server;
  ASSERT_TRUE(server.Started());
  server.Sql(
      "SET GLOBAL lock_wait_timeout = 1;"
      "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
      "spellid_1) VALUES (11, 'Hood', 4, 1, 3, 100, 50, 0), (12, 'Mantle', 4, 2, 3, 100, 90, "
      "5001), (13, 'Greaves', 4, 4, 4, 120, 700, 0);"
      "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, EffectBasePoints_1) "
      "VALUES (5001, 'Ward 10', 6, 22, 9)");
  const std::string timedOut =
      "Error 1205 (HY000): Lock wait timeout exceeded; try restarting transaction";
  const struct {
    const char* name;
    const char* table;
    std::chrono::milliseconds held;
    std::vector<std::string> lines;
    std::chrono::seconds atLeast;  // the run's least length: the waits it sat out
  } cases[] = {
      {"the stored item's table held for 1.5 s", "item_template", std::chrono::milliseconds(1500),
       {"Successfully wrote item 2000011 - New Hood to database",
        "Successfully copied spell 5001 to spells_new_vendor", "  with new ID: 3005001",
        "Successfully wrote item 2000012 - New Mantle to database",
        "Successfully wrote item 2000013 - New Greaves to database"},
       std::chrono::seconds(1)},
      // The spell is read ahead with the item, and then once more on its own.
      {"the spell table held for 2.5 s", "spell_dbc", std::chrono::milliseconds(2500),
       {"Successfully wrote item 2000011 - New Hood to database",
        "Successfully copied spell 5001 to spells_new_vendor", "  with new ID: 3005001",
        "Successfully wrote item 2000012 - New Mantle to database",
        "Successfully wrote item 2000013 - New Greaves to database"},
       std::chrono::seconds(2)},
      // The read ahead of the rows waits 1 s four times and fails no row; then the first row's
      // own four reads wait 1 s each, and the second row's read waits until the unlock.
      {"the stored item's table held for 10 s", "item_template", std::chrono::milliseconds(10000),
       {"Error finding original item with entry 11: " + timedOut,
        "Failed to convert item 2000011 - New Hood to DbItem: " + timedOut,
        "Successfully copied spell 5001 to spells_new_vendor", "  with new ID: 3005001",
        "Successfully wrote item 2000012 - New Mantle to database",
        "Successfully wrote item 2000013 - New Greaves to database"},
       std::chrono::seconds(8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Sql("DELETE FROM item_template_new_vendor; DELETE FROM spells_new_vendor");
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n2000011,New Hood,150\n"
                                  "2000012,New Mantle,150\n2000013,New Greaves,150\n");
    SqlClient locker(server.Setting("DB_HOST"), server.Setting("DB_USER"),
                     server.Setting("DB_PASSWORD"), server.Setting("DB_NAME"), Tls::kWhenOffered);
    locker.Sql(std::string("LOCK TABLES ") + c.table + " WRITE");
    const auto started = Clock::now();
    BackgroundTool tool({"-filename", "items.csv"}, server.ToolEnvironment(), dir);
    std::this_thread::sleep_for(c.held);
    locker.Sql("UNLOCK TABLES");
    const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(exitCode) << tool.StandardError();
    EXPECT_EQ(*exitCode, 0);
    EXPECT_GE(Clock::now() - started, c.atLeast);
    EXPECT_EQ(LogMessages(tool.StandardError()), c.lines) << tool.StandardError();
  }
}

}  // namespace
}  // namespace valdrith::testing
