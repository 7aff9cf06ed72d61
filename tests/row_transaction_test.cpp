// Each list row's writes stand or fall together: a row cut off in the middle, a failed upsert
// or a spell that cannot be stored never leaves part of the row behind, and a connection lost
// or a transaction aborted in the middle of a row has the row run again on a new connection.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "tests/interrupting_proxy.h"
#include "tests/private_server.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Environment = std::map<std::string, std::string>;

// Item 12 carries spell 5001; items 11 and 13 carry none.
void LoadItems(const TestWorld& world) {
  world.Sql(
      "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
      "spellid_1) VALUES (11, 'Hood', 4, 1, 3, 100, 50, 0), (12, 'Mantle', 4, 2, 3, 100, 90, "
      "5001), (13, 'Greaves', 4, 4, 4, 120, 700, 0);"
      "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, EffectBasePoints_1) "
      "VALUES (5001, 'Ward 10', 6, 22, 9)");
}

std::string Count(const TestWorld& world, const std::string& table) {
  return world.Value("SELECT COUNT(*) FROM " + table).value_or("?");
}

// The id of the tool's session while it runs `statementStart`, once it does.
std::optional<std::string> SessionRunning(const TestWorld& world, const std::string& statementStart,
                                          BackgroundTool& tool) {
  return SessionWhere(world, fmt::format("INFO LIKE '{}%'", statementStart), tool);
}

// Waits until no other session of the world meets `condition` (on PROCESSLIST).
void WaitUntilNoSession(const TestWorld& world, const std::string& condition) {
  const std::string count = fmt::format(
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND "
      "DB = '{}' AND {}",
      world.Name(), condition);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline && world.Value(count) != "0") {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Waits until no session of the world runs a statement.
void WaitUntilIdle(const TestWorld& world) { WaitUntilNoSession(world, "COMMAND <> 'Sleep'"); }

// Waits until every other session of the world has closed.
void WaitUntilGone(const TestWorld& world) { WaitUntilNoSession(world, "TRUE"); }

Environment OneStatementPerRoundTrip(Environment environment) {
  environment["VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP"] = "1";
  return environment;
}

// The tool killed while it waits in the upsert of the item or of its spell. One statement at a
// time, the commit is sent only once every write has its answer: it never reaches the server,
// which rolls the row back. Batched, the commit travels with the writes, and the server that
// has the batch commits the row whole. Never is a part of the row left.
TEST(RowTransaction, ARowCutOffInTheMiddleIsLeftWholeOrNotAtAll) {
  struct Case {
    const char* name;
    const char* table;  // the upsert that waits
    bool oneStatementPerRoundTrip;
    bool rowExpected;
  };
  const Case cases[] = {
      {"item upsert, one statement at a time", "item_template_new_vendor", true, false},
      {"spell upsert, one statement at a time", "spells_new_vendor", true, false},
      {"item upsert, batched", "item_template_new_vendor", false, true},
      {"spell upsert, batched", "spells_new_vendor", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    LoadItems(world);
    world.Sql(fmt::format("CREATE TRIGGER hold BEFORE UPDATE ON {} FOR EACH ROW SET @held = "
                          "SLEEP(1)",
                          c.table));
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n2000012,New Mantle,150\n");
    Environment environment = world.ToolEnvironment();
    if (c.oneStatementPerRoundTrip) environment = OneStatementPerRoundTrip(environment);

    BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
    ASSERT_TRUE(SessionRunning(world, "SET @held", tool)) << tool.StandardError();
    tool.Kill();
    WaitUntilIdle(world);

    const std::string expected = c.rowExpected ? "1" : "0";
    EXPECT_EQ(Count(world, "item_template_new_vendor"), expected);
    EXPECT_EQ(Count(world, "spells_new_vendor"), expected);
    if (c.rowExpected) {
      EXPECT_EQ(world.Value("SELECT CONCAT(name, '|', itemlevel, '|', spellid_1) FROM "
                            "item_template_new_vendor"),
                "New Mantle|150|3005001");
      EXPECT_NE(world.Value("SELECT name_lang_enUS FROM spells_new_vendor"), "Ward 10");
    }
  }
}

// A failed item upsert leaves what the entry held before the row: nothing, or the row that an
// earlier line of the same run stored.
TEST(RowTransaction, AFailedItemUpsertKeepsWhatTheEntryHeldBefore) {
  TestWorld world;
  LoadItems(world);
  const std::string tooLong(300, 'x');  // longer than the name column
  const std::string dir = MakeWorkDir();
  const ToolRun run = RunOnList(world, dir,
                                "entry,name,ItemLevel\n2000011,Good Hood,150\n2000011," + tooLong +
                                    ",160\n2000013," + tooLong + ",150\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  const std::vector<std::string>& m = run.messages;
  ASSERT_EQ(m.size(), 7u) << run.standardError;
  EXPECT_EQ(m[0], "Successfully wrote item 2000011 - Good Hood to database");
  // The statement, the server's reason, and that nothing of the row stays.
  EXPECT_TRUE(m[1].starts_with("Failed to run sql query: INSERT INTO item_template_new_vendor"));
  EXPECT_EQ(m[2], "Failed to write item 2000011 - " + tooLong +
                      ": failed to insert item into item_template_new_vendor: Error 1406 "
                      "(22001): Data too long for column 'name' at row 1");
  EXPECT_EQ(m[3], "Rolled back item 2000011 - " + tooLong + ": nothing of it is stored");
  EXPECT_TRUE(m[4].starts_with("Failed to run sql query: INSERT INTO item_template_new_vendor"));
  EXPECT_TRUE(m[5].starts_with("Failed to write item 2000013 - ")) << m[5];
  EXPECT_EQ(m[6], "Rolled back item 2000013 - " + tooLong + ": nothing of it is stored");
  EXPECT_EQ(world.Query("SELECT entry, name, itemlevel FROM item_template_new_vendor"),
            (std::vector<Row>{{"2000011", "Good Hood", "150"}}));
}

// A spell that cannot be stored fails its row: neither the spell's copy nor the item stays,
// the other rows go on, and the log shows the failed statement and no success for the row.
TEST(RowTransaction, AFailedSpellUpsertStoresNeitherTheSpellNorTheItem) {
  TestWorld world;
  LoadItems(world);
  world.Sql("CREATE TRIGGER refuse BEFORE UPDATE ON spells_new_vendor FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'spell refused'");
  const std::string dir = MakeWorkDir();
  const ToolRun run = RunOnList(world, dir,
                                "entry,name,ItemLevel\n2000011,New Hood,150\n2000012,New Mantle,"
                                "150\n2000013,New Greaves,150\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  const std::vector<std::string>& m = run.messages;
  ASSERT_EQ(m.size(), 7u) << run.standardError;
  EXPECT_EQ(m[0], "Successfully wrote item 2000011 - New Hood to database");
  EXPECT_EQ(m[1], "Successfully copied spell 5001 to spells_new_vendor");
  EXPECT_EQ(m[2], "  with new ID: 3005001");
  EXPECT_TRUE(m[3].starts_with("Failed to run sql query: INSERT INTO spells_new_vendor")) << m[3];
  EXPECT_EQ(m[4], "Failed to write spell 3005001: failed to insert spell into spells_new_vendor: "
                  "Error 1644 (45000): spell refused");
  EXPECT_EQ(m[5], "Rolled back item 2000012 - New Mantle: nothing of it is stored");
  EXPECT_EQ(m[6], "Successfully wrote item 2000013 - New Greaves to database");
  EXPECT_EQ(Count(world, "spells_new_vendor"), "0");
  EXPECT_EQ(world.Query("SELECT entry FROM item_template_new_vendor ORDER BY entry"),
            (std::vector<Row>{{"2000011"}, {"2000013"}}));
}

// The tool's session killed while a row's copy waits: the server rolls the row back, and the
// row is run again on a new connection, which the log tells between the row's lines; every row
// is stored and the run ends with status 0.
TEST(RowTransaction, ASessionKilledDuringACopyRunsTheRowAgainOnANewConnection) {
  for (const bool oneAtATime : {false, true}) {
    SCOPED_TRACE(oneAtATime ? "one statement at a time" : "batched");
    TestWorld world;
    LoadItems(world);
    // The copy waits only while the test's session holds the world's named lock.
    const std::string lock = "'hold_" + world.Name() + "'";
    world.Sql("DO GET_LOCK(" + lock + ", 0)");
    world.Sql("CREATE TRIGGER hold BEFORE INSERT ON item_template_new_vendor FOR EACH ROW "
              "IF IS_FREE_LOCK(" + lock + ") = 0 THEN SET @held = SLEEP(30); END IF");
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv",
              "entry,name,ItemLevel\n2000011,New Hood,150\n2000012,New Mantle,150\n"
              "2000013,New Greaves,150\n");
    Environment environment = world.ToolEnvironment();
    if (oneAtATime) environment = OneStatementPerRoundTrip(environment);
    BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
    const auto session = SessionRunning(world, "SET @held", tool);
    ASSERT_TRUE(session) << tool.StandardError();
    world.Sql("DO RELEASE_LOCK(" + lock + ")");
    world.Sql("KILL CONNECTION " + *session);
    const auto killedAt = Clock::now();

    const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(exitCode) << "the run did not end:\n" << tool.StandardError();
    EXPECT_EQ(*exitCode, 0);
    EXPECT_LT(Clock::now() - killedAt, std::chrono::seconds(5));
    const std::vector<std::string> messages = LogMessages(tool.StandardError());
    ASSERT_EQ(messages.size(), 7u) << tool.StandardError();
    EXPECT_TRUE(messages[0].starts_with("The connection to the database is lost (Error 2013 "))
        << messages[0];
    EXPECT_TRUE(messages[1].starts_with("Connected to the database again, at ")) << messages[1];
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 2, messages.end()),
              (std::vector<std::string>{"Successfully wrote item 2000011 - New Hood to database",
                                        "Successfully copied spell 5001 to spells_new_vendor",
                                        "  with new ID: 3005001",
                                        "Successfully wrote item 2000012 - New Mantle to database",
                                        "Successfully wrote item 2000013 - New Greaves to database"}));
    EXPECT_EQ(world.Query("SELECT entry, name FROM item_template_new_vendor ORDER BY entry"),
              (std::vector<Row>{{"2000011", "New Hood"}, {"2000012", "New Mantle"},
                                {"2000013", "New Greaves"}}));
  }
}

// The server ends the row's transaction between two of its statements (a cluster's abort in
// favour of a replicated write answers the next statement with a deadlock; a dying server or
// network cuts the connection), at each statement of a row with a spell in turn. Nothing of
// the row's first attempt stays, a temporary table's drop included; the row is run again
// (after a new connection, when it was cut), and only that attempt has lines. A commit whose
// connection is cut before it reaches the server is settled on the new connection: nothing of
// the row is there, so it runs again, and no line says that its commit failed.
TEST(RowTransaction, AnAbortBetweenTwoStatementsLeavesNothingAndRunsTheRowAgain) {
  const std::vector<std::string> statements = {
      "START TRANSACTION",
      "CREATE TEMPORARY TABLE temp_spell_copy_",
      "INSERT INTO temp_spell_copy_",
      "UPDATE temp_spell_copy_",
      "INSERT INTO spells_new_vendor SELECT",
      "DROP TEMPORARY TABLE IF EXISTS temp_spell_copy_",
      "INSERT INTO spells_new_vendor (",
      "CREATE TEMPORARY TABLE temp_item_copy_",
      "INSERT INTO temp_item_copy_",
      "UPDATE temp_item_copy_",
      "REPLACE INTO item_template_new_vendor",
      "DROP TEMPORARY TABLE IF EXISTS temp_item_copy_",
      "INSERT INTO item_template_new_vendor (",
      "COMMIT",
  };
  const std::string wrote = "Successfully wrote item 2000012 - New Mantle to database";
  const std::vector<std::string> rowLines = {"Successfully copied spell 5001 to spells_new_vendor",
                                             "  with new ID: 3005001", wrote};
  for (const Fault fault : {Fault::kDeadlock, Fault::kCut}) {
    for (const std::string& statement : statements) {
      const bool cut = fault == Fault::kCut;
      SCOPED_TRACE((cut ? "cut at " : "deadlock at ") + statement);
      TestWorld world;
      LoadItems(world);
      const auto server = db::mysql::ParseHost(world.Config().Host);
      ASSERT_TRUE(server);
      // Batched, the row's writes would reach the proxy as one text: one at a time, each
      // statement is a query of its own, or is prepared (the upserts).
      const InterruptingProxy proxy(server->host, server->port,
                                    std::vector<StatementFault>{{statement, fault, 1}});
      Environment environment = OneStatementPerRoundTrip(world.ToolEnvironment());
      environment["DB_HOST"] = fmt::format("127.0.0.1:{}", proxy.Port());
      environment["DB_SSL_MODE"] = "DISABLED";
      const std::string dir = MakeWorkDir();
      WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n2000012,New Mantle,150\n");
      const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir,
                                  ToolLimits{std::chrono::seconds(60), std::nullopt});
      ASSERT_FALSE(run.timedOut);
      EXPECT_EQ(run.exitCode, 0) << run.standardError;
      EXPECT_EQ(proxy.Interrupted(), 1) << run.standardError;
      std::vector<std::string> expected;
      if (cut) {
        expected = {"The connection to the database is lost (Error 2013 (HY000): Lost "
                    "connection to server during query); connecting again, for up to 60 s"};
      }
      expected.insert(expected.end(), rowLines.begin(), rowLines.end());
      std::vector<std::string> messages = run.messages;
      if (cut && messages.size() > 1 &&
          messages[1].starts_with("Connected to the database again, at 127.0.0.1:")) {
        messages.erase(messages.begin() + 1);
      }
      EXPECT_EQ(messages, expected) << run.standardError;
      WaitUntilGone(world);
      EXPECT_EQ(world.Query("SELECT entry FROM item_template_new_vendor"),
                std::vector<Row>{{"2000012"}});
      EXPECT_EQ(Count(world, "spells_new_vendor"), "1");
      EXPECT_NE(world.Value("SELECT name_lang_enUS FROM spells_new_vendor"), "Ward 10");
    }
  }
}

// A commit that the server interrupts on a live connection is rolled back: the failure line is
// then true, and the next row's transaction does not commit the row after all. The commit is
// held by another session's global read lock while the tool is stopped, so that the kill lands
// on the commit itself. A global read lock stops every session of its server, so the test has
// a server of its own.
TEST(RowTransaction, AKilledCommitIsRolledBackAndTheNextRowGoesOn) {
  PrivateServer server;
  ASSERT_TRUE(server.Started());
  server.Sql(
      "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor) "
      "VALUES (11, 'Hood', 4, 1, 3, 100, 50), (13, 'Greaves', 4, 4, 4, 120, 700);"
      "CREATE TRIGGER hold BEFORE UPDATE ON item_template_new_vendor FOR EACH ROW "
      "IF NEW.entry = 2000011 THEN SET @held = SLEEP(1); END IF");
  const auto sessionRunning = [&](const std::string& condition) -> std::optional<std::string> {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      const std::vector<Row> rows = server.Query(
          "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND " +
          condition);
      if (!rows.empty()) return rows[0][0];
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  };
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv",
            "entry,name,ItemLevel\n2000011,New Hood,150\n2000013,New Greaves,150\n");
  BackgroundTool tool({"-filename", "items.csv"},
                      OneStatementPerRoundTrip(server.ToolEnvironment()), dir);
  ASSERT_TRUE(sessionRunning("INFO LIKE 'SET @held%'")) << tool.StandardError();
  tool.Pause();
  SqlClient locker(server.Setting("DB_HOST"), server.Setting("DB_USER"),
                   server.Setting("DB_PASSWORD"), server.Setting("DB_NAME"));
  locker.Sql("FLUSH TABLES WITH READ LOCK");  // once the upsert is over
  tool.Resume();
  const auto committing = sessionRunning("INFO = 'COMMIT' AND STATE LIKE 'Waiting%'");
  ASSERT_TRUE(committing) << tool.StandardError();
  server.Sql("KILL QUERY " + *committing);
  // The lock goes only once the kill has ended the commit's wait, or the commit would go on.
  const auto killed = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < killed &&
         server.Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                      *committing + " AND INFO = 'COMMIT'") != "0") {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  locker.Sql("UNLOCK TABLES");

  const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(20));
  ASSERT_TRUE(exitCode) << tool.StandardError();
  EXPECT_EQ(*exitCode, 0);
  EXPECT_EQ(LogMessages(tool.StandardError()),
            (std::vector<std::string>{
                "Failed to commit item 2000011 - New Hood: Error 1317 (70100): Query execution "
                "was interrupted",
                "Successfully wrote item 2000013 - New Greaves to database"}));
  EXPECT_EQ(server.Query("SELECT entry FROM item_template_new_vendor"),
            (std::vector<Row>{{"2000013"}}));
}

// Whether a session of the tool's account other than the test's holds a transaction open: the
// rows it wrote are then locked, so a second session cannot update them within a second.
bool RowsAreLocked(const TestWorld& world) {
  const db::mysql::MySqlConfig config = world.Config();
  SqlClient probe(config.Host, config.User, config.Password, config.Database);
  probe.Sql("SET SESSION innodb_lock_wait_timeout = 1");
  if (mysql_query(probe.Connection(), "UPDATE item_template_new_vendor SET BuyPrice = BuyPrice") !=
      0) {
    return true;
  }
  return mysql_query(probe.Connection(), "UPDATE spells_new_vendor SET ManaCost = ManaCost") != 0;
}

// A reader of standard error that stops reading (a pager not scrolled, a terminal on hold)
// blocks the tool only between rows: the lines of a row are written once its transaction has
// ended, so the tool holds no row's locks while it waits to write them.
TEST(RowTransaction, AStalledLogReaderHoldsNoRowLocks) {
  for (const bool oneAtATime : {true, false}) {
    SCOPED_TRACE(oneAtATime ? "one statement at a time" : "batched");
    TestWorld world;
    std::string items = "INSERT INTO item_template (entry, name, class, subclass, Quality, "
                        "itemlevel, armor, spellid_1) VALUES ";
    std::string list = "entry,name,ItemLevel\n";
    for (int entry = 1; entry <= 3000; ++entry) {
      items += fmt::format("{}({}, 'Item {}', 4, 2, 3, 100, 90, {})", entry == 1 ? "" : ",",
                           entry, entry, 5000 + entry);
      list += fmt::format("{},Item {} of the stalled log,150\n", 2000000 + entry, entry);
    }
    world.Sql(items);
    // Each item has a spell of its own, so that each row has lines from inside its transaction.
    world.Sql("INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, "
              "EffectBasePoints_1) SELECT 5000 + seq, 'Ward 10', 6, 22, 9 FROM seq_1_to_3000");
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", list);
    const std::string fifo = dir + "/stderr.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // opened, never read
    ASSERT_GE(reader, 0);
    Environment environment = world.ToolEnvironment();
    if (oneAtATime) environment = OneStatementPerRoundTrip(environment);
    const pid_t tool = StartTool({"-filename", "items.csv"}, environment, dir, fifo);

    // Once the pipe is full the tool stops storing rows.
    std::string stored = "0";
    auto unchangedSince = Clock::now();
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && Clock::now() - unchangedSince < std::chrono::seconds(1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string now =
          world.Value("SELECT COUNT(*) FROM item_template_new_vendor").value_or("?");
      if (now != stored) {
        stored = now;
        unchangedSince = Clock::now();
      }
    }
    EXPECT_NE(stored, "0");
    EXPECT_NE(stored, "3000") << "the log never filled the pipe";
    EXPECT_FALSE(RowsAreLocked(world));

    kill(tool, SIGKILL);
    waitpid(tool, nullptr, 0);
    close(reader);
  }
}

// The server's answer that a KILL QUERY interrupted a rollback (or a commit) just as it
// started: the statement never ran, and the row's transaction is still open. The rollback is
// sent again, so that the next row's transaction cannot commit the failed row; should every
// attempt be interrupted, the run ends, and the row's writes go with the connection.
TEST(RowTransaction, AnInterruptedRollbackIsSentAgainOrEndsTheRun) {
  struct Case {
    const char* name;
    std::map<std::string, int> interruptions;
    bool oneStatementPerRoundTrip;
    std::vector<std::string> messages;  // the end lines, and the fatal line
    bool runEnds;
    std::vector<Row> items;  // stored, once the tool's session has gone
  };
  const std::string refused = "Rolled back item 2000012 - New Mantle: nothing of it is stored";
  const std::string wrote = "Successfully wrote item 2000013 - New Greaves to database";
  const std::string interrupted = "Error 1317 (70100): Query execution was interrupted";
  const Case cases[] = {
      {"a rollback interrupted once, batched", {{"ROLLBACK", 1}}, false, {refused, wrote}, false,
       {{"2000013"}}},
      {"a rollback interrupted once, one statement at a time", {{"ROLLBACK", 1}}, true,
       {refused, wrote}, false, {{"2000013"}}},
      {"a rollback interrupted every time", {{"ROLLBACK", 6}}, true,
       {"Failed to roll back item 2000012 - New Mantle: " + interrupted +
        "; the run ends here, and the server discards the row's writes as the connection closes"},
       true, {}},
      {"a commit and then its rollback interrupted", {{"COMMIT", 1}, {"ROLLBACK", 1}}, true,
       {"Failed to commit item 2000011 - New Hood: " + interrupted, wrote}, false, {{"2000013"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    LoadItems(world);
    world.Sql("CREATE TRIGGER refuse BEFORE UPDATE ON item_template_new_vendor FOR EACH ROW IF "
              "NEW.entry = 2000012 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; "
              "END IF");
    const auto server = db::mysql::ParseHost(world.Config().Host);
    ASSERT_TRUE(server);
    const InterruptingProxy proxy(server->host, server->port, c.interruptions);
    Environment environment = world.ToolEnvironment();
    environment["DB_HOST"] = fmt::format("127.0.0.1:{}", proxy.Port());
    environment["DB_SSL_MODE"] = "DISABLED";
    if (c.oneStatementPerRoundTrip) environment = OneStatementPerRoundTrip(environment);
    const bool commitInterrupted = c.interruptions.contains("COMMIT");
    const std::string list = commitInterrupted ? "2000011,New Hood,150\n" : "2000012,New Mantle,150\n";
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n" + list + "2000013,New Greaves,150\n");
    const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir,
                                ToolLimits{std::chrono::seconds(60), std::nullopt});
    ASSERT_FALSE(run.timedOut);

    EXPECT_EQ(run.exitCode != 0, c.runEnds) << run.standardError;
    int expectedInterruptions = 0;
    for (const auto& [statement, times] : c.interruptions) expectedInterruptions += times;
    EXPECT_EQ(proxy.Interrupted(), expectedInterruptions);
    std::vector<std::string> ends;
    for (const std::string& message : LogMessages(run.standardError)) {
      if (!message.starts_with("Failed to run") && !message.starts_with("Failed to write") &&
          !message.starts_with("Successfully copied") && !message.starts_with("  with")) {
        ends.push_back(message);
      }
    }
    EXPECT_EQ(ends, c.messages) << run.standardError;
    WaitUntilGone(world);
    EXPECT_EQ(world.Query("SELECT entry FROM item_template_new_vendor"), c.items);
    EXPECT_EQ(Count(world, "spells_new_vendor"), "0");
  }
}

}  // namespace
}  // namespace valdrith::testing
