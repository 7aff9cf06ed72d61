// A row whose COMMIT the tool loses sight of (its answer lost, the COMMIT dropped before the
// server, the link silent after the COMMIT reached the server, the session killed) is settled:
// the destination ends exactly as a clean run leaves it, every row logged stored once, none
// logged as a failed commit, and a destination trigger that counts its firings counts each
// row once, as in the clean run.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mysql.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/interrupting_proxy.h"
#include "tests/run_image.h"
#include "tests/sql_client.h"
#include "tests/test_world.h"
#include "tests/tool_run.h"

namespace valdrith::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 400;       // with faults at chosen commits
constexpr int kKilledRows = 1500;  // under random kills, so that a run outlasts many

// Armor items with two spells each out of a pool of 150 (so that rows share spell copies),
// a side table that counts the destination triggers' firings, and the list of every item.
struct World {
  std::string sql;
  std::string list = "entry,name,ItemLevel\n";
};

World MakeWorld(int rows) {
  World world;
  world.sql = "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, "
              "EffectBasePoints_1) VALUES ";
  for (int id = 0; id < 150; ++id) {
    world.sql += fmt::format("{}({}, 'Ward {}', 6, 22, {})", id == 0 ? "" : ", ", 5000 + id,
                             10 + id % 40, 9 + id % 40);
  }
  world.sql += "; INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, "
               "armor, spellid_1, spellid_2) VALUES ";
  for (int entry = 1; entry <= rows; ++entry) {
    world.sql += fmt::format("{}({}, 'Item {}', 4, {}, {}, {}, {}, {}, {})", entry == 1 ? "" : ", ",
                             entry, entry, 1 + entry % 4, 2 + entry % 3, 80 + entry % 50,
                             40 + entry % 200, 5000 + entry % 150, 5000 + (entry * 7) % 150);
    world.list += fmt::format("{},New Item {},{}\n", 2000000 + entry, entry, 150 + entry % 30);
  }
  world.sql += ";";
  return world;
}

// Every write to a destination row adds a line to `firings`, in the row's transaction.
void CountFirings(const TestWorld& world) {
  world.Sql("CREATE TABLE firings (tbl VARCHAR(8) NOT NULL, id INT NOT NULL, what VARCHAR(8) "
            "NOT NULL) ENGINE=InnoDB");
  for (const auto& [table, key, name] :
       {std::tuple{"item_template_new_vendor", "entry", "item"},
        std::tuple{"spells_new_vendor", "ID", "spell"}}) {
    for (const char* event : {"INSERT", "UPDATE"}) {
      world.Sql(fmt::format("CREATE TRIGGER count_{1}_{2} AFTER {2} ON {0} FOR EACH ROW "
                            "INSERT INTO firings VALUES ('{1}', NEW.{3}, '{2}')",
                            table, name, event, key));
    }
  }
}

struct Outcome {
  RunImage image;
  std::vector<Row> firings;  // how often each trigger fired for each row
  std::chrono::milliseconds took{0};
  std::string standardError;
};

// A run over a fresh world through `faults`, if any, with `connections`; `during` runs beside
// it until it ends.
Outcome RunThrough(const World& source, const std::vector<StatementFault>& faults,
                   const std::string& connections,
                   const std::function<void(const TestWorld&, const std::atomic<bool>&)>& during = {}) {
  TestWorld world;
  world.Sql(source.sql);
  CountFirings(world);
  const auto server = db::mysql::ParseHost(world.Config().Host);
  EXPECT_TRUE(server);
  std::optional<InterruptingProxy> proxy;
  auto environment = world.ToolEnvironment();
  environment["DB_CONNECTIONS"] = connections;
  if (!faults.empty()) {
    proxy.emplace(server->host, server->port, faults);
    environment["DB_HOST"] = fmt::format("127.0.0.1:{}", proxy->Port());
    environment["DB_SSL_MODE"] = "DISABLED";
  }
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", source.list);
  std::atomic<bool> over = false;
  std::thread beside;
  if (during) beside = std::thread([&] { during(world, over); });
  const auto start = Clock::now();
  const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir,
                              ToolLimits{std::chrono::seconds(240), std::nullopt});
  Outcome outcome;
  outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  over = true;
  if (beside.joinable()) beside.join();
  if (proxy) {
    EXPECT_GT(proxy->Interrupted(), 0) << "no fault happened";
  }
  outcome.image.exitCode = run.exitCode;
  outcome.image.messages = run.messages;
  for (const Destination& destination : kDestinations) {
    outcome.image.tables.push_back(ImageOf(world, destination));
  }
  outcome.firings = world.Query(
      "SELECT tbl, id, what, COUNT(*) FROM firings GROUP BY tbl, id, what ORDER BY tbl, id, what");
  outcome.standardError = run.standardError;
  return outcome;
}

// The rows of a table image by their first column.
std::map<std::string, Row> ByKey(const TableImage& image) {
  std::map<std::string, Row> rows;
  for (const Row& row : image.rows) rows.emplace(row[0].value_or(""), row);
  return rows;
}

// The checks after a faulted run of `rows` rows, against the clean run. With `allStored`
// every row must be stored; otherwise (a KILL QUERY fails the row whose statement it
// interrupts) the rows logged stored are those in the tables, as the clean run leaves them.
void ExpectSettled(const Outcome& clean, const Outcome& faulted, int rows, bool allStored) {
  EXPECT_EQ(faulted.image.exitCode, 0) << faulted.standardError;
  std::map<std::string, int> stored;  // by entry
  for (const std::string& message : faulted.image.messages) {
    // A KILL QUERY that lands on the COMMIT itself is the server's answer: that row is rolled
    // back, and says so.
    if (allStored || message.find("Error 1317") == std::string::npos) {
      EXPECT_FALSE(message.starts_with("Failed to commit")) << message;
    }
    EXPECT_EQ(message.find("fate is not known"), std::string::npos) << message;
    constexpr std::string_view kStored = "Successfully wrote item ";
    if (message.starts_with(kStored)) {
      ++stored[message.substr(kStored.size(), message.find(' ', kStored.size()) - kStored.size())];
    }
  }
  for (const auto& [entry, times] : stored) EXPECT_EQ(times, 1) << entry << " logged stored";
  if (allStored) {
    std::string others;  // every line but a stored row's
    for (const std::string& message : faulted.image.messages) {
      if (!message.starts_with("Successfully") && !message.starts_with("  with new ID")) {
        others += message + "\n";
      }
    }
    EXPECT_EQ(stored.size(), static_cast<size_t>(rows)) << others;
    for (size_t t = 0; t < kDestinations.size(); ++t) {
      EXPECT_EQ(FirstDifference(clean.image.tables[t], faulted.image.tables[t], "clean", "faulted"),
                "")
          << kDestinations[t].table;
    }
    EXPECT_EQ(faulted.firings, clean.firings) << "a trigger fired for a row run twice";
  } else {
    EXPECT_GT(stored.size(), static_cast<size_t>(rows / 2));
    const auto cleanItems = ByKey(clean.image.tables[0]);
    const auto items = ByKey(faulted.image.tables[0]);
    EXPECT_EQ(items.size(), stored.size()) << "a row in the tables is not logged stored";
    for (const auto& [entry, row] : items) {
      EXPECT_TRUE(stored.contains(entry)) << entry << " stored, not logged";
      EXPECT_EQ(row, cleanItems.at(entry)) << entry;
    }
    // A spell copy holds the values of the last stored row that carries it, which the clean
    // run may not share: only its presence is compared.
    const auto cleanSpells = ByKey(clean.image.tables[1]);
    for (const auto& [id, row] : ByKey(faulted.image.tables[1])) {
      EXPECT_TRUE(cleanSpells.contains(id)) << "spell " << id;
    }
    std::map<std::string, Row> cleanFirings;
    for (const Row& firing : clean.firings) {
      cleanFirings.emplace(*firing[0] + *firing[1] + *firing[2], firing);
    }
    for (const Row& firing : faulted.firings) {
      if (*firing[0] != "item") continue;
      EXPECT_TRUE(stored.contains(*firing[1])) << "a trigger fired for unstored " << *firing[1];
      EXPECT_EQ(firing, cleanFirings[*firing[0] + *firing[1] + *firing[2]])
          << "a trigger fired for a row run twice";
    }
  }
  EXPECT_LT(faulted.took, std::chrono::seconds(60)) << "the run stalled:\n" << faulted.standardError;
}

struct FaultCase {
  const char* what;
  Fault fault;
  int times;
};

TEST(LostCommit, EveryRowIsSettledWhateverBecameOfItsCommit) {
  const World world = MakeWorld(kRows);
  const FaultCase cases[] = {
      {"the answer to every 97th COMMIT lost", Fault::kLoseAnswer, 5},
      {"every 97th COMMIT dropped before the server", Fault::kCut, 5},
      {"the link silent after a COMMIT reached the server", Fault::kSilence, 1},
  };
  for (const char* connections : {"1", "8"}) {
    const Outcome clean = RunThrough(world, {}, connections);
    ASSERT_EQ(clean.image.exitCode, 0) << clean.standardError;
    for (const FaultCase& c : cases) {
      SCOPED_TRACE(fmt::format("{}, {} connections", c.what, connections));
      const Outcome faulted = RunThrough(
          world,
          {StatementFault{.start = "\n;\nCOMMIT", .fault = c.fault, .times = c.times, .every = 97,
                          .anywhere = true}},
          connections);
      ExpectSettled(clean, faulted, kRows, true);
      std::fprintf(stderr, "%s, %s connections: %.2f s, against %.2f s clean\n", c.what,
                   connections, faulted.took.count() / 1000.0, clean.took.count() / 1000.0);
    }
  }
}

// Kills the tool's sessions (KILL CONNECTION or KILL QUERY, by `verb`) at random, every 20 to
// 120 ms, until the run is over.
std::function<void(const TestWorld&, const std::atomic<bool>&)> RandomKills(std::string verb,
                                                                             int* fired) {
  return [verb = std::move(verb), fired](const TestWorld& world, const std::atomic<bool>& over) {
    const db::mysql::MySqlConfig config = world.Config();
    SqlClient killer(config.Host, config.User, config.Password, config.Database);
    const std::string mine = world.Value("SELECT CONNECTION_ID()").value_or("0");
    std::mt19937_64 dice(42);
    while (!over) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + dice() % 101));
      const std::vector<Row> sessions = killer.Query(fmt::format(
          "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '{}' AND ID <> "
          "CONNECTION_ID() AND ID <> {} AND COMMAND <> 'Killed'",
          world.Name(), mine));
      if (sessions.empty()) continue;
      const std::string& id = *sessions[dice() % sessions.size()][0];
      // A session that has ended meanwhile is no fault of the run's.
      const std::string kill = fmt::format("{} {}", verb, id);
      if (mysql_real_query(killer.Connection(), kill.data(), kill.size()) == 0) ++*fired;
    }
  };
}

TEST(LostCommit, RandomKillsLeaveEveryRowOnceAndNoCommitOfUnknownFate) {
  const World world = MakeWorld(kKilledRows);
  for (const char* connections : {"1", "8"}) {
    const Outcome clean = RunThrough(world, {}, connections);
    ASSERT_EQ(clean.image.exitCode, 0) << clean.standardError;
    for (const char* verb : {"KILL CONNECTION", "KILL QUERY"}) {
      SCOPED_TRACE(fmt::format("{} at random, {} connections", verb, connections));
      int fired = 0;
      const Outcome faulted = RunThrough(world, {}, connections, RandomKills(verb, &fired));
      EXPECT_GT(fired, 5) << "the kills hardly ever landed";
      ExpectSettled(clean, faulted, kKilledRows, std::string_view(verb) == "KILL CONNECTION");
    }
  }
}

}  // namespace
}  // namespace valdrith::testing
