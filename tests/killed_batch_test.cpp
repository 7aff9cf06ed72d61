// A KILL QUERY that lands between two statements of a batch may leave the server announcing
// another result that it never sends. Batches under KILL QUERY fired at random must each end
// within seconds, fail only with the server's "interrupted" error, and leave the connection
// ready: its next statement is answered, and a ROLLBACK then ends the open transaction.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mysqld_error.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "internal/db/mysql/statements/statements.h"
#include "tests/random_rows.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A connection of the world's account, for the tests' own use.
MYSQL* OpenConnection(const db::mysql::MySqlConfig& config) {
  const auto address = db::mysql::ParseHost(config.Host);
  if (!address) return nullptr;
  MYSQL* connection = mysql_init(nullptr);
  const unsigned int protocol = MYSQL_PROTOCOL_TCP;
  const unsigned int timeout = 30;
  mysql_optionsv(connection, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(connection, MYSQL_OPT_READ_TIMEOUT, &timeout);
  if (mysql_real_connect(connection, address->host.c_str(), config.User.c_str(),
                         config.Password.c_str(), config.Database.c_str(), address->port, nullptr,
                         CLIENT_MULTI_STATEMENTS) == nullptr) {
    mysql_close(connection);
    return nullptr;
  }
  return connection;
}

// Fires KILL QUERY at a session every 5 to 30 ms until it is destroyed; `quiet` held keeps
// it from firing.
class RandomKiller {
 public:
  RandomKiller(const db::mysql::MySqlConfig& config, unsigned long session, uint64_t seed)
      : connection_(OpenConnection(config)), session_(session), thread_([this, seed] { Fire(seed); }) {}
  ~RandomKiller() {
    stop_ = true;
    thread_.join();
    if (connection_ != nullptr) mysql_close(connection_);
  }
  bool Connected() const { return connection_ != nullptr; }
  int Fired() const { return fired_; }
  std::mutex quiet;

 private:
  void Fire(uint64_t seed) {
    std::mt19937_64 dice(seed);
    const std::string kill = fmt::format("KILL QUERY {}", session_);
    while (!stop_ && connection_ != nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + dice() % 26));
      const std::lock_guard<std::mutex> hold(quiet);
      if (mysql_real_query(connection_, kill.data(), kill.size()) == 0) ++fired_;
    }
  }

  MYSQL* connection_;
  unsigned long session_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> fired_ = 0;
  std::thread thread_;
};

// Runs `statement` until it gets through: a KILL QUERY fired just before the killer was held
// may still interrupt it once.
platform::Status QueryWhileQuiet(db::mysql::Statements& statements, RandomKiller& killer,
                                 const std::string& statement) {
  const std::lock_guard<std::mutex> hold(killer.quiet);
  platform::Status done = statements.Query(statement);
  if (!done && done.error().Code() == ER_QUERY_INTERRUPTED) done = statements.Query(statement);
  return done;
}

TEST(KilledBatch, BatchesUnderRandomKillQueryEndAtOnceAndTheConnectionGoesOn) {
  TestWorld world;
  world.Sql("CREATE TABLE marks (batch INT NOT NULL) ENGINE=InnoDB");
  const db::mysql::MySqlConfig config = world.Config();
  MYSQL* connection = OpenConnection(config);
  ASSERT_NE(connection, nullptr);
  const unsigned long session = mysql_thread_id(connection);
  int watchers = 0;
  {
    db::mysql::Statements statements(connection, [&]() -> MYSQL* {
      ++watchers;
      return OpenConnection(config);
    });
    RandomKiller killer(config, session, 7);
    ASSERT_TRUE(killer.Connected());

    // A batch that waits far longer than any of these statements takes has stalled: its
    // session is killed outright, which ends the wait, and the test fails.
    std::atomic<int64_t> batchStart = 0;  // in ms of the steady clock, 0 between batches
    std::atomic<bool> stalled = false;
    std::atomic<bool> done = false;
    SqlClient admin(config.Host, config.User, config.Password, config.Database);
    std::thread watchdog([&] {
      while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int64_t start = batchStart;
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                Clock::now().time_since_epoch()).count();
        if (start != 0 && now - start > 10'000 && !stalled) {
          stalled = true;
          admin.Sql(fmt::format("KILL CONNECTION {}", session));
        }
      }
    });

    std::vector<std::string> texts;
    for (int n = 0; n < 24; ++n) {
      texts.push_back(n % 3 == 1 ? "SELECT SLEEP(0.001)" : fmt::format("SELECT {}", n));
    }
    int interrupted = 0;
    int batches = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (int batch = 0; batch < 2000 && Clock::now() < deadline && !stalled; ++batch) {
      ASSERT_TRUE(QueryWhileQuiet(statements, killer, "START TRANSACTION"));
      texts.front() = fmt::format("INSERT INTO marks VALUES ({})", batch);
      batchStart = std::chrono::duration_cast<std::chrono::milliseconds>(
                       Clock::now().time_since_epoch()).count();
      const db::mysql::BatchRun run = statements.RunBatch(texts);
      batchStart = 0;
      ++batches;
      if (stalled) break;
      if (!run.failure) {
        ASSERT_EQ(run.results.size(), texts.size());
        ASSERT_TRUE(QueryWhileQuiet(statements, killer, "COMMIT"));
        continue;
      }
      ++interrupted;
      ASSERT_EQ(run.failure->Code(), ER_QUERY_INTERRUPTED) << run.failure->Message();
      EXPECT_EQ(run.failure->Message(), "Error 1317 (70100): Query execution was interrupted");
      ASSERT_LT(run.results.size(), texts.size());
      // The results that came are those of the statements in order.
      for (size_t n = 1; n < run.results.size(); ++n) {
        ASSERT_TRUE(run.results[n].firstRow) << n;
        if (n % 3 != 1) {
          EXPECT_EQ((*run.results[n].firstRow)[0], std::to_string(n)) << n;
        }
      }
      // The next statement is answered on the same connection, and the rollback undoes the
      // batch's insert.
      const std::lock_guard<std::mutex> hold(killer.quiet);
      platform::Status rolledBack = statements.Query("ROLLBACK");
      if (!rolledBack && rolledBack.error().Code() == ER_QUERY_INTERRUPTED) {
        rolledBack = statements.Query("ROLLBACK");
      }
      ASSERT_TRUE(rolledBack) << rolledBack.error().Message();
      const std::string check = fmt::format("SELECT COUNT(*), {} FROM marks WHERE batch = {}", batch, batch);
      const db::mysql::BatchRun counted = statements.RunBatch(std::span<const std::string>(&check, 1));
      ASSERT_FALSE(counted.failure) << counted.failure->Message();
      ASSERT_EQ(counted.results.size(), 1u);
      ASSERT_TRUE(counted.results[0].firstRow);
      EXPECT_EQ(*counted.results[0].firstRow,
                (std::vector<std::optional<std::string>>{"0", std::to_string(batch)}));
      EXPECT_EQ(mysql_thread_id(connection), session) << "the connection was opened again";
    }
    done = true;
    watchdog.join();
    EXPECT_FALSE(stalled) << "a batch waited more than 10 s for its next result, after "
                          << batches << " batches";
    EXPECT_GT(killer.Fired(), 100);
    EXPECT_GT(interrupted, 10) << "the kills hardly ever interrupted a batch";
    // Only what was committed stands.
    if (!stalled) {
      EXPECT_EQ(world.Value("SELECT COUNT(*) FROM marks"), std::to_string(batches - interrupted));
    }
  }
  EXPECT_LE(watchers, 3) << "the watching connection was opened again and again";
  mysql_close(connection);
}

// A world of 1,000 weapons, armor and other items that share 60 spells, and its list of
// every item once.
struct KillWorld {
  std::string sql;
  std::string list;
};

KillWorld MakeKillWorld(uint64_t seed) {
  Dice dice(seed);
  std::vector<int64_t> spellIds;
  for (int64_t id = kFirstSpell; id < kFirstSpell + 60; ++id) spellIds.push_back(id);
  constexpr int64_t kItems = 1000;
  KillWorld world;
  world.sql = ItemInsert(dice, kItems, spellIds) + ";\n" + SpellInsert(dice, spellIds);
  world.list = "entry,name\n";
  for (int64_t n = 0; n < kItems; ++n) {
    world.list += fmt::format("{},Row {}\n", kItemOffset + kFirstItem + n, n);
  }
  return world;
}

std::map<std::string, Row> RowsByKey(const TestWorld& world, const std::string& table,
                                     const std::string& key) {
  std::map<std::string, Row> rows;
  for (Row& row : world.Query(fmt::format("SELECT {0}, t.* FROM {1} t ORDER BY {0}", key, table))) {
    rows.emplace(row[0].value_or(""), std::move(row));
  }
  return rows;
}

std::set<std::string> WrittenItems(const std::vector<std::string>& messages) {
  std::set<std::string> written;
  constexpr std::string_view kWrote = "Successfully wrote item ";
  for (const std::string& message : messages) {
    if (message.starts_with(kWrote)) {
      written.insert(message.substr(kWrote.size(), message.find(' ', kWrote.size()) - kWrote.size()));
    }
  }
  return written;
}

// The whole tool under KILL QUERY fired at random at its session: the run ends in bounded
// time on its one connection, every item row it stored is the row that a run without kills
// stores, with the spells it points at, and every row it logged as written is stored.
TEST(KilledBatch, ARunUnderRandomKillQueryEndsAndStoresOnlyWholeRows) {
  const KillWorld random = MakeKillWorld(11);
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", random.list);
  const ToolLimits limits{std::chrono::seconds(150), std::nullopt};

  TestWorld clean;
  clean.Sql(random.sql);
  const ToolRun cleanRun = RunTool({"-filename", "items.csv"}, clean.ToolEnvironment(), dir, limits);
  ASSERT_FALSE(cleanRun.timedOut);
  ASSERT_EQ(cleanRun.exitCode, 0) << cleanRun.standardError;
  const auto cleanItems = RowsByKey(clean, "item_template_new_vendor", "entry");
  const auto cleanSpells = RowsByKey(clean, "spells_new_vendor", "ID");
  ASSERT_GT(cleanItems.size(), 500u);

  TestWorld killed;
  killed.Sql(random.sql);
  const std::string others = fmt::format(
      "SELECT COALESCE(MAX(ID), 0) FROM information_schema.PROCESSLIST");
  const std::string before = killed.Value(others).value_or("0");
  BackgroundTool tool({"-filename", "items.csv"}, killed.ToolEnvironment(), dir);
  // The tool's session is the first that opens after those standing now.
  std::optional<std::string> session;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!session && Clock::now() < deadline && !tool.Finished()) {
    session = killed.Value(fmt::format(
        "SELECT MIN(ID) FROM information_schema.PROCESSLIST WHERE ID > {} AND DB = '{}'", before,
        killed.Name()));
    if (!session) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(session) << tool.StandardError();
  std::optional<int> exitCode;
  int fired = 0;
  {
    RandomKiller killer(killed.Config(), std::stoul(*session), 3);
    ASSERT_TRUE(killer.Connected());
    exitCode = tool.Wait(std::chrono::seconds(150));
    fired = killer.Fired();
  }
  ASSERT_TRUE(exitCode) << "the run did not end within 150 s";
  EXPECT_EQ(*exitCode, 0);
  EXPECT_GT(fired, 100);
  const std::vector<std::string> messages = LogMessages(tool.StandardError());
  for (const std::string& message : messages) {
    EXPECT_EQ(message.find("gone away"), std::string::npos) << message;
    EXPECT_EQ(message.find("Lost connection"), std::string::npos) << message;
  }

  const auto items = RowsByKey(killed, "item_template_new_vendor", "entry");
  const auto spells = RowsByKey(killed, "spells_new_vendor", "ID");
  EXPECT_LT(items.size(), cleanItems.size()) << "no KILL QUERY failed a row";
  EXPECT_GT(items.size(), 0u);
  const std::set<std::string> written = WrittenItems(messages);
  for (const auto& [entry, row] : items) {
    const auto cleanRow = cleanItems.find(entry);
    ASSERT_NE(cleanRow, cleanItems.end()) << "item " << entry << " stored only under kills";
    EXPECT_EQ(row, cleanRow->second) << "item " << entry;
    EXPECT_TRUE(written.contains(entry)) << "item " << entry << " stored but not logged as written";
    // The spells it points at are stored (their scaling is the last writer's, in either run).
    for (const std::optional<std::string>& value : row) {
      if (value && cleanSpells.contains(*value) && *value != entry) {
        EXPECT_TRUE(spells.contains(*value)) << "item " << entry << " points at spell " << *value;
      }
    }
  }
  for (const std::string& entry : written) {
    EXPECT_TRUE(items.contains(entry)) << "item " << entry << " logged as written, not stored";
  }
}

// Fires KILL QUERY at every session of an account every 5 to 30 ms until it is destroyed:
// the tool's connection, its watching connection, and each one opened after a reconnect.
class AccountKiller {
 public:
  AccountKiller(const db::mysql::MySqlConfig& config, std::string user, uint64_t seed)
      : connection_(OpenConnection(config)), user_(std::move(user)),
        thread_([this, seed] { Fire(seed); }) {}
  ~AccountKiller() {
    stop_ = true;
    thread_.join();
    if (connection_ != nullptr) mysql_close(connection_);
  }
  bool Connected() const { return connection_ != nullptr; }
  int Fired() const { return fired_; }

 private:
  void Fire(uint64_t seed) {
    std::mt19937_64 dice(seed);
    const std::string sessions = fmt::format(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '{}'", user_);
    while (!stop_ && connection_ != nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + dice() % 26));
      if (mysql_real_query(connection_, sessions.data(), sessions.size()) != 0) continue;
      std::vector<std::string> ids;
      if (MYSQL_RES* result = mysql_store_result(connection_)) {
        while (MYSQL_ROW row = mysql_fetch_row(result)) ids.emplace_back(row[0]);
        mysql_free_result(result);
      }
      for (const std::string& id : ids) {
        const std::string kill = "KILL QUERY " + id;
        if (mysql_real_query(connection_, kill.data(), kill.size()) == 0) ++fired_;
      }
    }
  }

  MYSQL* connection_;
  std::string user_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> fired_ = 0;
  std::thread thread_;
};

// The longest time between two consecutive log lines, by their time stamps.
std::chrono::seconds LongestQuiet(const std::string& standardError) {
  std::istringstream lines(standardError);
  std::string line;
  std::optional<std::time_t> last;
  std::chrono::seconds longest{0};
  while (std::getline(lines, line)) {
    std::tm stamp{};
    std::istringstream in(line);
    in >> std::get_time(&stamp, "%Y/%m/%d %H:%M:%S");
    if (in.fail()) continue;
    const std::time_t at = timegm(&stamp);
    if (last) longest = std::max(longest, std::chrono::seconds(at - *last));
    last = at;
  }
  return longest;
}

// KILL QUERY fired at random at every connection of the tool's account, one whose account may
// open a single connection (no watching connection can be had, so a stalled batch cannot be
// seen) and one whose account has no limit (the kills also hit the watching connection). The
// run never waits long: a batch stalled unseen gives its connection up, and its row is run
// again on a new one. No row is lost: each ends with its own line, failed only by a kill that
// interrupted it, and every row logged as written is stored as a run without kills stores it.
TEST(KilledBatch, NoStallNeedsASecondConnectionAndNoRowIsLost) {
  const KillWorld random = MakeKillWorld(19);
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", random.list);
  TestWorld clean;
  clean.Sql(random.sql);
  const ToolRun cleanRun = RunTool({"-filename", "items.csv"}, clean.ToolEnvironment(), dir,
                                   ToolLimits{std::chrono::seconds(150), std::nullopt});
  ASSERT_EQ(cleanRun.exitCode, 0) << cleanRun.standardError;
  const auto cleanItems = RowsByKey(clean, "item_template_new_vendor", "entry");

  struct Case {
    const char* name;
    const char* limit;
  };
  for (const Case& c : {Case{"one connection allowed", " WITH MAX_USER_CONNECTIONS 1"},
                        Case{"no limit", ""}}) {
    SCOPED_TRACE(c.name);
    TestWorld killed;
    killed.Sql(random.sql);
    const db::mysql::MySqlConfig config = killed.Config();
    const std::string user = fmt::format("k{}_{}", getpid(), *c.limit == 0 ? "many" : "one");
    killed.Sql(fmt::format("DROP USER IF EXISTS '{0}'@'127.0.0.1'; CREATE USER '{0}'@'127.0.0.1' "
                           "IDENTIFIED BY '{1}'{2}; GRANT ALL ON `{3}`.* TO '{0}'@'127.0.0.1'",
                           user, config.Password, c.limit, killed.Name()));
    std::map<std::string, std::string> environment = killed.ToolEnvironment();
    environment["DB_USER"] = user;
    std::optional<int> exitCode;
    int fired = 0;
    std::string standardError;
    {
      AccountKiller killer(config, user, 5);
      ASSERT_TRUE(killer.Connected());
      BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
      exitCode = tool.Wait(std::chrono::seconds(200));
      fired = killer.Fired();
      standardError = tool.StandardError();
    }
    killed.Sql(fmt::format("DROP USER '{}'@'127.0.0.1'", user));
    ASSERT_TRUE(exitCode) << "the run did not end within 200 s";
    EXPECT_EQ(*exitCode, 0) << standardError.substr(standardError.size() - 2000);
    EXPECT_GT(fired, 50);
    EXPECT_LT(LongestQuiet(standardError), std::chrono::seconds(30));

    const std::vector<std::string> messages = LogMessages(standardError);
    for (const std::string& message : messages) {
      // A row fails only on a kill; a lost connection is opened again, its row run again.
      if (message.starts_with("The connection to the database is lost (") ||
          message.starts_with("Connected to the database again")) {
        continue;
      }
      EXPECT_EQ(message.find("gone away"), std::string::npos) << message;
      EXPECT_EQ(message.find("Lost connection"), std::string::npos) << message;
      EXPECT_EQ(message.find("(HY000)"), std::string::npos) << message;
    }
    size_t ends = 0;
    for (const std::string& message : messages) {
      for (const char* end : {"Successfully wrote item ", "Rolled back item ",
                              "Failed to commit item ", "Failed to start writing item ",
                              "Failed to convert item ", "Failed to get original item ",
                              "Failed to get spells for item ", "Cannot scale spells for item "}) {
        ends += message.starts_with(end) ? 1 : 0;
      }
    }
    EXPECT_EQ(ends, 1000u) << "a row has no end line, or more than one";
    std::cout << c.name << ": " << fired << " kills, "
              << std::count_if(messages.begin(), messages.end(),
                               [](const std::string& m) {
                                 return m.starts_with("The connection to the database is lost");
                               })
              << " connections given up or lost\n";
    const auto items = RowsByKey(killed, "item_template_new_vendor", "entry");
    const std::set<std::string> written = WrittenItems(messages);
    EXPECT_GT(items.size(), 0u);
    for (const std::string& entry : written) {
      const auto stored = items.find(entry);
      ASSERT_NE(stored, items.end()) << "item " << entry << " logged as written, not stored";
      EXPECT_EQ(stored->second, cleanItems.at(entry)) << "item " << entry;
    }
    for (const auto& [entry, row] : items) {
      EXPECT_TRUE(written.contains(entry)) << "item " << entry << " stored but not logged";
    }
  }
}

}  // namespace
}  // namespace valdrith::testing
