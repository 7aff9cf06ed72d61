// A run spread over several connections (DB_CONNECTIONS) against the same world as a run on
// one: the same rows, every column of both destination tables, the same log lines in the same
// order, and the same exit status.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <algorithm>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "tests/interrupting_proxy.h"
#include "tests/private_server.h"
#include "tests/random_world.h"
#include "tests/run_image.h"
#include "tests/terminal.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string> kOne{{"DB_CONNECTIONS", "1"}};
const std::map<std::string, std::string> kEight{{"DB_CONNECTIONS", "8"}};

// `count` armor items from entry `first` on, each with the spells that `spellsOf` names for it
// (up to three; 0 for an empty slot), and the list of their new entries, one row each.
struct Items {
  std::string sql;
  std::string list = "entry,name,ItemLevel,Quality\n";
};

std::string SpellRows(int first, int count) {
  std::string sql = "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, "
                    "EffectBasePoints_1) VALUES ";
  for (int id = first; id < first + count; ++id) {
    sql += fmt::format("{}({}, 'Ward of {} Points', 6, 22, {})", id == first ? "" : ", ", id,
                       10 + id % 40, 9 + id % 40);
  }
  return sql + ";";
}

std::string ItemRow(int entry, int itemClass, int subclass, double minDamage,
                    const std::vector<int>& spells) {
  const auto slot = [&spells](size_t i) { return i < spells.size() ? spells[i] : 0; };
  return fmt::format("({0}, 'Item {0}', {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10})", entry,
                     itemClass, subclass, 2 + entry % 3, 80 + entry % 50, 40 + entry % 200,
                     minDamage, minDamage * 2, slot(0), slot(1), slot(2));
}

std::string ItemInsert(const std::vector<std::string>& rows) {
  std::string sql = "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, "
                    "armor, dmg_min1, dmg_max1, spellid_1, spellid_2, spellid_3) VALUES ";
  for (size_t i = 0; i < rows.size(); ++i) sql += (i == 0 ? "" : ", ") + rows[i];
  return sql + ";";
}

std::string ListRow(int entry, int itemLevel) {
  return fmt::format("{},New Item {},{},{}\n", 2000000 + entry, entry, itemLevel, 2 + entry % 3);
}

struct SmallWorld {
  std::string_view what;
  std::string sql;
  std::string list;
  int exitCode = 0;
  std::string_view lastMessage = {};  // when the run must end with this line
};

// Twelve armor items, 3 and 7 listed again further down with other levels.
SmallWorld RepeatedEntries() {
  SmallWorld world{.what = "repeated entries", .sql = SpellRows(5001, 4), .list = {}};
  std::vector<std::string> rows;
  for (int entry = 1; entry <= 12; ++entry) {
    rows.push_back(ItemRow(entry, 4, 1 + entry % 4, 0, {entry % 3 == 0 ? 5000 + entry % 4 + 1 : 0}));
  }
  world.sql += ItemInsert(rows);
  world.list = "entry,name,ItemLevel,Quality\n";
  for (const int entry : {3, 1, 7, 3, 2, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 7}) {
    world.list += ListRow(entry, 90 + 10 * static_cast<int>(world.list.size() % 7));
  }
  return world;
}

// Sixteen items over four spells, some in two slots of one item.
SmallWorld SharedSpells() {
  SmallWorld world{.what = "items that share spells", .sql = SpellRows(5001, 4), .list = {}};
  std::vector<std::string> rows;
  world.list = "entry,name,ItemLevel,Quality\n";
  for (int entry = 1; entry <= 16; ++entry) {
    rows.push_back(ItemRow(entry, 4, 2, 0,
                           {5001 + entry % 4, entry % 2 == 0 ? 5001 + (entry / 2) % 4 : 0,
                            entry % 5 == 0 ? 5001 + entry % 4 : 0}));
    world.list += ListRow(entry, 100 + entry * 7);
  }
  world.sql += ItemInsert(rows);
  return world;
}

// Twelve items; the sixth is a weapon with damage whose subclass is no weapon type.
SmallWorld RunEndingWeapon() {
  SmallWorld world{.what = "a run-ending weapon in the middle of the list",
                   .sql = SpellRows(5001, 3),
                   .list = {},
                   .exitCode = 1,
                   .lastMessage = "Error getting DPS modifier: Item subclass is not a weapon 14"};
  std::vector<std::string> rows;
  world.list = "entry,name,ItemLevel,Quality\n";
  for (int entry = 1; entry <= 12; ++entry) {
    if (entry == 6) {
      rows.push_back(ItemRow(entry, 2, 14, 12.5, {}));
    } else if (entry % 2 == 0) {
      rows.push_back(ItemRow(entry, 2, 1, 10 + entry, {5001 + entry % 3}));
    } else {
      rows.push_back(ItemRow(entry, 4, 3, 0, {5001 + entry % 3}));
    }
    world.list += ListRow(entry, 120 + entry);
  }
  world.sql += ItemInsert(rows);
  return world;
}

// Ten items; a trigger refuses the upsert of the fourth item, another the upsert of one spell
// copy, which fails every row that carries that spell.
SmallWorld RefusedUpserts() {
  SmallWorld world{.what = "rows that a trigger refuses", .sql = SpellRows(5001, 3), .list = {}};
  std::vector<std::string> rows;
  world.list = "entry,name,ItemLevel,Quality\n";
  for (int entry = 1; entry <= 10; ++entry) {
    rows.push_back(ItemRow(entry, 4, 2, 0, {5001 + entry % 3}));
    world.list += ListRow(entry, 110 + entry);
  }
  world.sql += ItemInsert(rows);
  world.sql +=
      "CREATE TRIGGER refuse_item BEFORE UPDATE ON item_template_new_vendor FOR EACH ROW "
      "IF NEW.entry = 2000004 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'item refused'; "
      "END IF;"
      "CREATE TRIGGER refuse_spell BEFORE UPDATE ON spells_new_vendor FOR EACH ROW "
      "IF NEW.ID = 3005003 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'spell refused'; "
      "END IF";
  return world;
}

// 240 items with neighbouring entries over 80 spells, listed in entry order, into destinations
// that an earlier run left every third item and every other spell copy in. Before each insert
// of an item, a trigger reads the marks of its neighbours' entries for update and then marks
// its own: each row locks the gaps around its entry, and the mark of a neighbour waits on them,
// so that two neighbours written at once deadlock.
SmallWorld NeighbouringEntries() {
  SmallWorld world{.what = "neighbouring entries", .sql = SpellRows(5001, 80), .list = {}};
  std::vector<std::string> rows;
  world.list = "entry,name,ItemLevel,Quality\n";
  for (int entry = 1; entry <= 240; ++entry) {
    rows.push_back(ItemRow(entry, 4, 1 + entry % 4, 0,
                           {5001 + entry % 80, entry % 3 == 0 ? 5001 + (entry * 7) % 80 : 0}));
    world.list += ListRow(entry, 60 + entry % 90);
  }
  world.sql += ItemInsert(rows);
  world.sql +=
      "INSERT INTO item_template_new_vendor SELECT * FROM item_template WHERE entry % 3 = 0;"
      "UPDATE item_template_new_vendor SET entry = entry + 2000000, name = CONCAT('Old ', name);"
      "INSERT INTO spells_new_vendor SELECT * FROM spell_dbc WHERE ID % 2 = 0;"
      "UPDATE spells_new_vendor SET ID = ID + 3000000;"
      "CREATE TABLE marks (entry INT PRIMARY KEY) ENGINE = InnoDB;"
      "INSERT INTO marks SELECT entry FROM item_template_new_vendor;"
      "CREATE TRIGGER neighbours BEFORE INSERT ON item_template_new_vendor FOR EACH ROW BEGIN "
      "DECLARE near INT; SELECT COUNT(*) INTO near FROM marks WHERE entry BETWEEN NEW.entry - 3 "
      "AND NEW.entry + 3 FOR UPDATE; DO SLEEP(0.002); "
      "INSERT INTO marks VALUES (NEW.entry) ON DUPLICATE KEY UPDATE entry = entry; END";
  return world;
}

int64_t Deadlocks(const TestWorld& world) {
  int64_t total = 0;
  for (const Row& row : world.Query("SHOW GLOBAL STATUS WHERE Variable_name = "
                                    "'Innodb_deadlocks'")) {
    total += std::stoll(row[1].value_or("0"));
  }
  return total;
}

void ExpectSameRun(const RunImage& one, const RunImage& eight) {
  EXPECT_EQ(eight.exitCode, one.exitCode);
  EXPECT_EQ(FirstDifference(one.messages, eight.messages, "one connection", "eight"), "");
  ASSERT_EQ(one.tables.size(), eight.tables.size());
  for (size_t table = 0; table < one.tables.size(); ++table) {
    EXPECT_EQ(FirstDifference(one.tables[table], eight.tables[table], "one connection", "eight"),
              "")
        << kDestinations[table].table;
  }
}

TEST(Connections, EightConnectionsLeaveTheRowsAndLinesOfOne) {
  const SmallWorld worlds[] = {RepeatedEntries(), SharedSpells(), RunEndingWeapon(),
                               RefusedUpserts(), NeighbouringEntries()};
  for (const SmallWorld& world : worlds) {
    SCOPED_TRACE(world.what);
    const RunImage one = RunOnFreshWorld(world.sql, world.list, kOne);
    const auto started = Clock::now();
    const RunImage eight = RunOnFreshWorld(world.sql, world.list, kEight);
    // No row waits out the server's lock wait timeout behind a row that waits for it.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(one.exitCode, world.exitCode);
    ASSERT_FALSE(one.messages.empty());
    if (!world.lastMessage.empty()) {
      EXPECT_EQ(one.messages.back(), world.lastMessage);
    }
    ExpectSameRun(one, eight);
  }
}

// The world of neighbouring entries does make rows deadlock.
TEST(Connections, NeighbouringEntriesMakeRowsDeadlock) {
  const SmallWorld neighbours = NeighbouringEntries();
  TestWorld world;
  world.Sql(neighbours.sql);
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", neighbours.list);
  auto environment = world.ToolEnvironment();
  environment["DB_CONNECTIONS"] = "8";
  const int64_t before = Deadlocks(world);
  const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_GT(Deadlocks(world), before);
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor WHERE name LIKE 'New %'"),
            "240")
      << run.standardError.substr(0, 2000);
}

TEST(Connections, RandomWorldsLeaveTheRowsAndLinesOfOne) {
  for (const uint64_t seed : {1, 3, 8, 21, 55, 144}) {
    SCOPED_TRACE(fmt::format("seed {}: MakeRandomWorld({}) makes the world again", seed, seed));
    const RandomWorld random = MakeRandomWorld(seed);
    const RunImage one = RunOnFreshWorld(random.sql, random.list, kOne);
    const RunImage eight = RunOnFreshWorld(random.sql, random.list, kEight);
    EXPECT_EQ(one.exitCode, random.endsFatally ? 1 : 0);
    ExpectSameRun(one, eight);
  }
}

// A row whose rollback the server interrupts every time ends the run. The rows after it that
// other connections were already writing when its write failed (one each at most) may be
// stored: the log shows each of them, before the fatal line, and nothing else after that row.
// With 8 connections, the window of rows taken up ends 4 × 8 rows after the first row not yet
// logged: past a failed row, at most that less one.
constexpr size_t kRowsPastAFailedRow = 4 * 8 - 1;

// Row 8's update fails (a trigger), and its rollback is interrupted every time, which ends the
// run. Its failure comes back at once, or after 2 s, time enough for the other connections to
// take up every row that the window allows: either way the rows stored past it stay within the
// window, and the log names every stored row.
TEST(Connections, ARowWhoseRollbackIsRefusedEndsTheRunWithALogOfWhatIsStored) {
  struct Case {
    const char* name;
    int rows;
    const char* beforeTheFailure;  // in the trigger, before it refuses row 8
  };
  for (const Case& c : {Case{"a quick failure", 24, ""},
                        Case{"a slow failure", 60, "SET @slow = SLEEP(2); "}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> rows;
    std::string list = "entry,name,ItemLevel,Quality\n";
    for (int entry = 1; entry <= c.rows; ++entry) {
      rows.push_back(ItemRow(entry, 4, 2, 0, {}));
      list += ListRow(entry, 100 + entry);
    }
    TestWorld world;
    world.Sql(ItemInsert(rows) +
              fmt::format("CREATE TRIGGER refuse BEFORE UPDATE ON item_template_new_vendor FOR "
                          "EACH ROW IF NEW.entry = 2000008 THEN {}SIGNAL SQLSTATE '45000' SET "
                          "MESSAGE_TEXT = 'refused'; END IF",
                          c.beforeTheFailure));
    const auto server = db::mysql::ParseHost(world.Config().Host);
    ASSERT_TRUE(server);
    const InterruptingProxy proxy(server->host, server->port, {{"ROLLBACK", 6}});
    auto environment = world.ToolEnvironment();
    environment["DB_HOST"] = fmt::format("127.0.0.1:{}", proxy.Port());
    environment["DB_SSL_MODE"] = "DISABLED";
    environment["DB_CONNECTIONS"] = "8";
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", list);
    const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir,
                                ToolLimits{std::chrono::seconds(60), std::nullopt});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    ASSERT_FALSE(run.messages.empty());
    EXPECT_TRUE(run.messages.back().starts_with("Failed to roll back item 2000008 - New Item 8: "))
        << run.messages.back();

    // The stored rows are those that the log says are stored, in list order; the seven before
    // the refused row among them.
    std::vector<Row> logged;
    static const std::regex storedLine(R"(Successfully wrote item (\d+) - .* to database)");
    for (const std::string& message : run.messages) {
      std::smatch parts;
      if (std::regex_match(message, parts, storedLine)) logged.push_back({parts[1].str()});
    }
    ASSERT_GE(logged.size(), 7u) << run.standardError;
    for (int entry = 1; entry <= 7; ++entry) {
      EXPECT_EQ(logged[entry - 1], Row{std::to_string(2000000 + entry)});
    }
    EXPECT_EQ(std::ranges::find(logged, Row{"2000008"}), logged.end());
    // The rows past the failed one that other connections took up before its failure came
    // back: the window, 4 per connection beyond the first row not yet logged.
    EXPECT_LE(logged.size(), 7u + kRowsPastAFailedRow) << run.standardError;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline &&
           world.Value("SELECT COUNT(*) FROM item_template_new_vendor WHERE entry = 2000008") !=
               "0") {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(world.Query("SELECT entry FROM item_template_new_vendor ORDER BY entry"), logged);
  }
}

// A connection killed while its row writes: the run opens a new connection in its place and
// runs that row again, on one connection as on eight, with the same lines (the time that the
// reconnect took aside) and every row stored.
TEST(Connections, AKilledConnectionIsOpenedAgainAndItsRowRunAgain) {
  std::vector<std::string> rows;
  std::string list = "entry,name,ItemLevel,Quality\n";
  for (int entry = 1; entry <= 30; ++entry) {
    rows.push_back(ItemRow(entry, 4, 2, 0, {}));
    list += ListRow(entry, 100 + entry);
  }
  // The row of entry 2000015 waits once, the first time it is written; the mark of that wait is
  // kept in a table that does not roll back with the row.
  const std::string sql =
      ItemInsert(rows) +
      "CREATE TABLE held_once (done INT) ENGINE=MyISAM; "
      "CREATE TRIGGER hold BEFORE INSERT ON item_template_new_vendor FOR EACH ROW "
      "IF NEW.entry = 2000015 AND (SELECT COUNT(*) FROM held_once) = 0 THEN "
      "INSERT INTO held_once VALUES (1); SET @held = SLEEP(60); END IF";
  const std::regex reconnectTime(R"(after [0-9]+\.[0-9] s; the run goes on)");
  std::vector<RunImage> images;
  for (const auto* connections : {&kOne, &kEight}) {
    TestWorld world;
    world.Sql(sql);
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", list);
    auto environment = world.ToolEnvironment();
    for (const auto& [name, value] : *connections) environment[name] = value;
    BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
    const auto session = SessionWhere(world, "STATE = 'User sleep'", tool);
    ASSERT_TRUE(session) << tool.StandardError();
    world.Sql("KILL CONNECTION " + *session);
    const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(exitCode) << tool.StandardError();
    RunImage image;
    image.exitCode = *exitCode;
    for (const std::string& message : LogMessages(tool.StandardError())) {
      image.messages.push_back(
          std::regex_replace(message, reconnectTime, "after … s; the run goes on"));
    }
    for (const Destination& destination : kDestinations) {
      image.tables.push_back(ImageOf(world, destination));
    }
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "30");
    EXPECT_NE(tool.StandardError().find("Connected to the database again"), std::string::npos)
        << tool.StandardError();
    images.push_back(std::move(image));
  }
  ExpectSameRun(images[0], images[1]);
}

// A server that takes fewer connections than DB_CONNECTIONS asks for, in all, for every account
// or for this account: the run says how many it opened, once, and goes on with those.
struct ConnectionLimit {
  std::string_view what;
  std::string_view limit;        // statements that set the limit
  std::string_view error;        // the server's error number and state
  std::optional<size_t> opened;  // how many the run opens, where the limit alone tells
};

const ConnectionLimit kConnectionLimits[] = {
    // The server's least limit in all; its administrator's session counts too.
    {"too many connections", "SET GLOBAL max_connections = 10", "1040 (08004)", std::nullopt},
    {"too many connections for every account", "SET GLOBAL max_user_connections = 3",
     "1203 (42000)", 3},
    {"too many connections for this account",
     "ALTER USER 'capped'@'127.0.0.1' WITH MAX_USER_CONNECTIONS 3", "1226 (42000)", 3},
};

TEST(Connections, AServerThatTakesFewerConnectionsLeavesTheRunWithThose) {
  const SmallWorld shared = SharedSpells();
  // A server started without a limit for every account may not be given one.
  PrivateServer server("--server-option=--max-user-connections=100");
  ASSERT_TRUE(server.Started());
  server.Sql(shared.sql);
  server.Sql(fmt::format("CREATE USER 'capped'@'127.0.0.1' IDENTIFIED BY 'capped-pw'; "
                         "GRANT ALL ON {}.* TO 'capped'@'127.0.0.1'",
                         server.Setting("DB_NAME")));
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", shared.list);
  auto environment = server.ToolEnvironment();
  environment["DB_USER"] = "capped";
  environment["DB_PASSWORD"] = "capped-pw";
  const auto run = [&](const char* connections) {
    server.Sql("DELETE FROM item_template_new_vendor; DELETE FROM spells_new_vendor");
    environment["DB_CONNECTIONS"] = connections;
    ToolRun toolRun = RunTool({"-filename", "items.csv"}, environment, dir);
    std::vector<TableImage> tables;
    for (const Destination& destination : kDestinations) {
      tables.push_back(ImageOf(server, destination));
    }
    return std::pair(std::move(toolRun), std::move(tables));
  };
  const auto [one, oneTables] = run("1");
  ASSERT_EQ(one.exitCode, 0) << one.standardError;

  static const std::regex opened(
      R"(Opened (\d+) of the 16 connections that DB_CONNECTIONS asks for: error connecting to )"
      R"(database: Error (\d+ \(\w+\)): .*; the run goes on with (\d+))");
  for (const ConnectionLimit& limit : kConnectionLimits) {
    SCOPED_TRACE(limit.what);
    server.Sql(std::string(limit.limit));
    const auto [capped, cappedTables] = run("16");
    server.Sql("SET GLOBAL max_connections = 200; SET GLOBAL max_user_connections = 100; "
               "ALTER USER 'capped'@'127.0.0.1' WITH MAX_USER_CONNECTIONS 0");
    EXPECT_EQ(capped.exitCode, 0) << capped.standardError;
    ASSERT_FALSE(capped.messages.empty());
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(capped.messages.front(), parts, opened))
        << capped.messages.front();
    EXPECT_EQ(parts[2].str(), limit.error);
    EXPECT_EQ(parts[1].str(), parts[3].str());
    const size_t opened = std::stoul(parts[1]);
    EXPECT_GE(opened, 1u);
    EXPECT_LT(opened, 16u);
    if (limit.opened) {
      EXPECT_EQ(opened, *limit.opened);
    }

    const std::vector<std::string> rowLines(capped.messages.begin() + 1, capped.messages.end());
    EXPECT_EQ(FirstDifference(one.messages, rowLines, "one connection", "fewer"), "");
    for (size_t table = 0; table < oneTables.size(); ++table) {
      EXPECT_EQ(FirstDifference(oneTables[table], cappedTables[table], "one connection", "fewer"),
                "")
          << kDestinations[table].table;
    }
  }
}

TEST(Connections, ASettingThatIsNoCountOfConnectionsEndsTheRunBeforeAnyRow) {
  TestWorld world;
  world.Sql(SharedSpells().sql);
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", SharedSpells().list);
  for (const char* setting : {"0", "-2", "65", "eight", "8 ", "1e1"}) {
    SCOPED_TRACE(setting);
    auto environment = world.ToolEnvironment();
    environment["DB_CONNECTIONS"] = setting;
    const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.messages,
              (std::vector<std::string>{fmt::format(
                  "error opening database connection: DB_CONNECTIONS is \"{}\", not a whole "
                  "number from 1 to 64",
                  setting)}));
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
  }
  // The environment file sets it like the other settings.
  WriteFile(dir + "/../../.env", "DB_CONNECTIONS=none\n");
  const ToolRun fromFile = RunTool({"-filename", "items.csv"}, world.ToolEnvironment(), dir);
  EXPECT_EQ(fromFile.exitCode, 1);
  EXPECT_EQ(fromFile.messages,
            (std::vector<std::string>{"error opening database connection: DB_CONNECTIONS is "
                                      "\"none\", not a whole number from 1 to 64"}));
}

// The status line and the tally on a terminal count the rows in list order, and the tally names
// the failed ones.
TEST(Connections, TheTallyNamesFailedRowsOnOneConnectionAsOnEight) {
  TestWorld world;
  world.Sql(RefusedUpserts().sql);
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", RefusedUpserts().list + "2000099,Missing,100,3\n");
  for (const char* connections : {"1", "8"}) {
    SCOPED_TRACE(connections);
    world.Sql("DELETE FROM item_template_new_vendor; DELETE FROM spells_new_vendor");
    auto environment = world.ToolEnvironment();
    environment["DB_CONNECTIONS"] = connections;
    const ToolRun watched = RunOnTerminal({"-filename", "items.csv"}, environment, dir);
    EXPECT_EQ(watched.exitCode, 0) << watched.standardError;
    ASSERT_FALSE(watched.messages.empty());
    // Items 4 and the three that carry spell 5003 (2, 5, 8) fail; the missing one is skipped.
    EXPECT_EQ(watched.messages.back(), "Processed 11 rows: 6 stored, 4 failed, 1 skipped");
    // The status line counts the rows in list order: its count only grows, to all rows.
    static const std::regex drawn(R"(\r\[(\d+)/11\] [^\r\n\x1b]*\x1b\[K)");
    std::vector<int> counts;
    for (auto it = std::sregex_iterator(watched.standardError.begin(),
                                        watched.standardError.end(), drawn);
         it != std::sregex_iterator(); ++it) {
      counts.push_back(std::stoi((*it)[1]));
    }
    ASSERT_FALSE(counts.empty()) << watched.standardError;
    EXPECT_TRUE(std::ranges::is_sorted(counts)) << watched.standardError;
    EXPECT_EQ(counts.back(), 11);
  }
}

}  // namespace
}  // namespace valdrith::testing
