// valdrith-report -sql and -undo after a run of the tool, applied with the stock client to a
// second server, a "live" world that holds the same sources: what the live tables hold after
// the patch, after it twice and after the way back, under the live session's odd settings; a
// bad target; the flags that cannot go together.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "tests/private_server.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// Six stored items (one whose copy a trigger refuses, one to be changed by hand after the run),
// two spells; a listed name with quotes, a backslash and non-ASCII text; on the helm, damage
// values that six digits do not hold (a FLOAT reads back as 1.67772e+07 as text).
constexpr const char* kSources =
    "INSERT INTO item_template (entry, name, displayid, class, subclass, Quality, itemlevel, "
    "armor, material, delay, dmg_min1, dmg_max1, statsCount, stat_type1, stat_value1, "
    "spellid_1) VALUES "
    "(1001, 'Helm', 1, 4, 4, 3, 200, 800, 6, 0, 16777215, 123.456789, 1, 4, 30, 0),"
    "(1002, 'Robe', 2, 4, 1, 2, 100, 50, 7, 0, 0, 0, 1, 5, 20, 5001),"
    "(1003, 'Cloak', 2, 4, 1, 2, 100, 40, 7, 0, 0, 0, 1, 5, 10, 5001),"
    "(1004, 'Refused', 2, 4, 1, 2, 100, 40, 7, 0, 0, 0, 1, 5, 10, 0),"
    "(1005, 'Gloves', 2, 4, 2, 3, 100, 70, 7, 0, 0, 0, 1, 3, 12, 0),"
    "(1101, 'Axe', 3, 2, 1, 4, 200, 0, 1, 2600, 100.3, 150.7, 1, 7, 35, 5002);"
    "INSERT INTO spell_dbc (ID, name_lang_enUS, SpellLevel, Effect_1, EffectAura_1, "
    "EffectBasePoints_1) VALUES (5001, 'Insight +25 <&>', 60, 6, 13, 24), "
    "(5002, 'Thunder 250', 60, 2, 0, 249)";

// Line 3 is repeated by line 7 (which wrote last), line 4 by line 10 (which fails: line 4's row
// stands), line 6 fails, line 8 is changed by hand after the run, line 9 has no source; the
// robe and the cloak share one spell copy.
constexpr const char* kList =
    "entry,name,Quality,ItemLevel\n"
    "2001001,\"Helm \"\"Bold\"\" 'x' \\ ü\",4,232\n"
    "2001002,Robe A,3,150\n"
    "2001003,Cloak,3,150\n"
    "2001101,Axe of Tests,4,245\n"
    "2001004,Refused,4,200\n"
    "2001002,Robe B,3,160\n"
    "2001005,Gloves,4,200\n"
    "2001300,Lost Relic,4,232\n"
    "2001003,Cloak Refused,3,150\n";
constexpr int64_t kTier = 3;

const std::vector<std::string> kShippedItems = {"2001001", "2001002", "2001003", "2001101"};
const std::vector<std::string> kItemsLeftOut = {"2001004", "2001005", "2001300"};
const std::vector<std::string> kShippedCopies = {"3005001", "3005002"};

// Every column, FLOAT columns with all of their digits.
std::string ItemRows(const std::string& table, const std::vector<std::string>& entries) {
  return fmt::format(
      "SELECT *, dmg_min1 * 1e0, dmg_max1 * 1e0, dmg_min2 * 1e0, dmg_max2 * 1e0 FROM {} WHERE "
      "entry IN ({}) ORDER BY entry",
      table, fmt::join(entries, ","));
}
std::string SpellRows(const std::string& table) {
  return fmt::format("SELECT * FROM {} WHERE ID IN ({}) ORDER BY ID", table,
                     fmt::join(kShippedCopies, ","));
}

struct Applied {
  int exitCode = -1;
  std::string output;
  std::string errors;
};

// The live world: a database of its own on the second server, with the schema and the sources.
class LiveWorld {
 public:
  explicit LiveWorld(const PrivateServer& server) : server_(server) {
    static int counter = 0;
    name_ = fmt::format("live_{}_{}", getpid(), counter++);
    server_.Sql(fmt::format("CREATE DATABASE {0}; USE {0}; {1} {2}", name_,
                            ReadFile(VALDRITH_SCHEMA_SQL), kSources));
  }
  ~LiveWorld() { server_.Sql(fmt::format("DROP DATABASE {}", name_)); }

  void Sql(const std::string& statements) const {
    server_.Sql(fmt::format("USE {}; {}", name_, statements));
  }
  std::vector<Row> Query(const std::string& query) const {
    server_.Sql(fmt::format("USE {}", name_));
    return server_.Query(query);
  }
  std::string Checksums() const {
    const std::vector<Row> rows =
        Query(fmt::format("CHECKSUM TABLE {0}.item_template, {0}.spell_dbc", name_));
    return fmt::format("{}/{}", rows.at(0).at(1).value_or("NULL"), rows.at(1).at(1).value_or("NULL"));
  }

  // `file` applied by the stock client as a user would (mariadb <database> < file), with
  // `clientOptions`, and `then` in the same session after it.
  Applied Apply(const std::string& file, const std::string& clientOptions = "",
                const std::string& then = "") const {
    const auto address = db::mysql::ParseHost(server_.Setting("DB_HOST"));
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/then.sql", then);
    const std::string command = fmt::format(
        "cat '{}' '{}/then.sql' | mariadb --batch --skip-column-names --host={} --port={} "
        "--user='{}' --password='{}' {} '{}' >'{}/out' 2>'{}/err'",
        file, dir, address->host, address->port, server_.Setting("DB_USER"),
        server_.Setting("DB_PASSWORD"), clientOptions, name_, dir, dir);
    const int status = std::system(command.c_str());
    return {WEXITSTATUS(status), ReadFile(dir + "/out"), ReadFile(dir + "/err")};
  }

 private:
  const PrivateServer& server_;
  std::string name_;
};

class Ship : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { live_ = new PrivateServer(); }
  static void TearDownTestSuite() {
    delete live_;
    live_ = nullptr;
  }

  // Runs the tool on `list` against the run's world, keeping its log as run.log.
  void RunTheTool(const std::string& list) {
    const ToolRun run = RunOnList(world, dir, list, {"-tier", std::to_string(kTier)});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    WriteFile(dir + "/run.log", run.standardError);
  }
  ToolRun Report(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-filename", "items.csv", "-log", "run.log", "-tier",
                                     std::to_string(kTier)};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProgram(kReportBinary, args, world.ToolEnvironment(), dir);
  }

  static PrivateServer* live_;
  TestWorld world;
  const std::string dir = MakeWorkDir();
};

PrivateServer* Ship::live_ = nullptr;

struct LiveSession {
  const char* name;
  const char* sqlMode;
  const char* clientOptions;
};

class ShipUnderSession : public Ship, public ::testing::WithParamInterface<LiveSession> {};

TEST_P(ShipUnderSession, LiveTablesHoldTheRunsRowsOnceAndTheUndoTakesThemOut) {
  ASSERT_TRUE(live_->Started());
  world.Sql(kSources);
  for (const char* event : {"INSERT", "UPDATE"}) {
    world.Sql(fmt::format(
        "CREATE TRIGGER refuse_{0} BEFORE {0} ON item_template_new_vendor FOR EACH ROW IF "
        "NEW.name LIKE '%Refused' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; "
        "END IF",
        event));
  }
  ASSERT_NO_FATAL_FAILURE(RunTheTool(kList));
  world.Sql("UPDATE item_template_new_vendor SET armor = armor + 1 WHERE entry = 2001005");
  const ToolRun report = Report({"-sql", "ship.sql", "-undo", "undo.sql"});
  // The hand's change is a contradiction: the files are written, and the exit status says so.
  ASSERT_EQ(report.exitCode, 1) << report.standardError;

  const std::string patch = ReadFile(dir + "/ship.sql");
  for (const char* leftOut :
       {"line 3, entry 2001002 \"Robe A\": repeated: line 7", "line 6, entry 2001004 \"Refused\": failed",
        "line 8, entry 2001005 \"Gloves\": changed since this run", "line 9, entry 2001300 "
        "\"Lost Relic\": skipped", "line 10, entry 2001003 \"Cloak Refused\": failed"}) {
    EXPECT_NE(patch.find(leftOut), std::string::npos) << leftOut << "\n" << patch.substr(0, 3000);
  }
  // The shared copy is written once, before the first item that points at it.
  const size_t copy = patch.find("\n(3005001,");
  EXPECT_NE(copy, std::string::npos);
  EXPECT_EQ(patch.find("\n(3005001,", copy + 1), std::string::npos);
  EXPECT_LT(copy, patch.find("\n(2001002,"));

  // The live world already holds a copy and an item under the run's keys: the way back must
  // bring them back.
  LiveWorld liveWorld(*live_);
  liveWorld.Sql(
      "INSERT INTO spell_dbc (ID, name_lang_enUS, SpellLevel) VALUES (3005002, 'Old copy', 10);"
      "INSERT INTO item_template (entry, name, displayid) VALUES (2001001, 'Old helm', 9)");
  live_->Sql(fmt::format("SET GLOBAL sql_mode = '{}'", GetParam().sqlMode));
  const std::string before = liveWorld.Checksums();
  const std::string sessionQuery =
      "SELECT @@SESSION.sql_mode, @@SESSION.character_set_client, @@SESSION.collation_connection;\n";
  const Applied plain = liveWorld.Apply("/dev/null", GetParam().clientOptions, sessionQuery);
  const Applied first = liveWorld.Apply(dir + "/ship.sql", GetParam().clientOptions, sessionQuery);
  live_->Sql("SET GLOBAL sql_mode = DEFAULT");
  ASSERT_EQ(first.exitCode, 0) << first.errors;
  EXPECT_EQ(first.output, plain.output) << "the session's settings are given back";

  EXPECT_EQ(liveWorld.Query(ItemRows("item_template", kShippedItems)),
            world.Query(ItemRows("item_template_new_vendor", kShippedItems)));
  EXPECT_EQ(liveWorld.Query(SpellRows("spell_dbc")), world.Query(SpellRows("spells_new_vendor")));
  EXPECT_EQ(liveWorld.Query(ItemRows("item_template", kItemsLeftOut)), std::vector<Row>{});
  EXPECT_EQ(liveWorld.Query("SELECT name FROM item_template WHERE entry IN (2001001, 2001002, "
                            "2001003) ORDER BY entry"),
            (std::vector<Row>{{"Helm \"Bold\" 'x' \\ ü"}, {"Robe B"}, {"Cloak"}}));

  const std::string patched = liveWorld.Checksums();
  EXPECT_NE(patched, before);
  const Applied second = liveWorld.Apply(dir + "/ship.sql", GetParam().clientOptions);
  ASSERT_EQ(second.exitCode, 0) << second.errors;
  EXPECT_EQ(liveWorld.Checksums(), patched) << "applied twice, the tables hold what once leaves";

  const Applied undo = liveWorld.Apply(dir + "/undo.sql", GetParam().clientOptions);
  ASSERT_EQ(undo.exitCode, 0) << undo.errors;
  EXPECT_EQ(liveWorld.Checksums(), before);
  EXPECT_EQ(liveWorld.Query("SHOW TABLES LIKE 'valdrith_undo%'"), std::vector<Row>{});
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ShipUnderSession,
    ::testing::Values(LiveSession{"Strict", "STRICT_TRANS_TABLES", ""},
                      LiveSession{"AnsiQuotesNoBackslashEscapes", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES", ""},
                      LiveSession{"AnsiLatin1Client", "ANSI,NO_BACKSLASH_ESCAPES",
                                  "--default-character-set=latin1"}),
    [](const ::testing::TestParamInfo<LiveSession>& info) { return std::string(info.param.name); });

TEST_F(Ship, ABadTargetFailsTheWholeTransactionWithTheServersError) {
  ASSERT_TRUE(live_->Started());
  world.Sql(kSources);
  ASSERT_NO_FATAL_FAILURE(RunTheTool(
      "entry,name,Quality,ItemLevel\n2001002,Robe A,3,150\n2001101,Axe of Tests,4,245\n"));
  struct Case {
    const char* name;
    std::vector<std::string> tables;  // -sql-tables, when given
    const char* liveChange;
    const char* error;  // in the client's output; none when the patch must apply
  };
  const Case cases[] = {
      {"an item table that the live world lacks", {"-sql-tables", "item_template_x,spell_dbc"},
       "", "item_template_x' doesn't exist"},
      {"a live item table without a column that the rows carry", {},
       "ALTER TABLE item_template DROP COLUMN description", "Unknown column 'description'"},
      {"a live item table with a column more, which has a default", {},
       "ALTER TABLE item_template ADD COLUMN shipped_note INT NOT NULL DEFAULT 7", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-sql", "ship.sql"};
    args.insert(args.end(), c.tables.begin(), c.tables.end());
    const ToolRun report = Report(args);
    ASSERT_EQ(report.exitCode, 0) << report.standardError;
    LiveWorld liveWorld(*live_);
    if (*c.liveChange != '\0') liveWorld.Sql(c.liveChange);
    const std::string before = liveWorld.Checksums();
    const Applied applied = liveWorld.Apply(dir + "/ship.sql");
    if (c.error == nullptr) {
      EXPECT_EQ(applied.exitCode, 0) << applied.errors;
      EXPECT_EQ(liveWorld.Query("SELECT entry, shipped_note FROM item_template WHERE entry > "
                                "2000000 ORDER BY entry"),
                (std::vector<Row>{{"2001002", "7"}, {"2001101", "7"}}));
      continue;
    }
    EXPECT_NE(applied.exitCode, 0);
    EXPECT_NE(applied.errors.find(c.error), std::string::npos) << applied.errors;
    EXPECT_EQ(liveWorld.Checksums(), before) << "neither table changes";
  }
}

TEST_F(Ship, AnItemWhoseSpellCopyChangedSinceTheRunStaysOutWithIt) {
  ASSERT_TRUE(live_->Started());
  world.Sql(kSources);
  ASSERT_NO_FATAL_FAILURE(RunTheTool(
      "entry,name,Quality,ItemLevel\n2001002,Robe A,3,150\n2001101,Axe of Tests,4,245\n"));
  world.Sql("UPDATE spells_new_vendor SET EffectBasePoints_1 = 1 WHERE ID = 3005002");
  const ToolRun report = Report({"-sql", "ship.sql"});
  ASSERT_EQ(report.exitCode, 1) << report.standardError;
  const std::string patch = ReadFile(dir + "/ship.sql");
  EXPECT_NE(patch.find("line 3, entry 2001101 \"Axe of Tests\": spell copy 3005002"),
            std::string::npos)
      << patch.substr(0, 2000);
  LiveWorld liveWorld(*live_);
  const Applied applied = liveWorld.Apply(dir + "/ship.sql");
  ASSERT_EQ(applied.exitCode, 0) << applied.errors;
  EXPECT_EQ(liveWorld.Query("SELECT entry FROM item_template WHERE entry > 2000000"),
            (std::vector<Row>{{"2001002"}}));
  EXPECT_EQ(liveWorld.Query("SELECT ID FROM spell_dbc WHERE ID > 3000000"),
            (std::vector<Row>{{"3005001"}}));
}

TEST_F(Ship, RefusesWhatCannotGoTogether) {
  WriteFile(dir + "/items.csv", "entry,name\n2001002,Robe\n");
  WriteFile(dir + "/run.log", "");
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"-filename", "items.csv", "-log", "run.log", "-sql", "ship.sql"}, "give -log and -tier too"},
      {{"-filename", "items.csv", "-tier", "3", "-sql", "ship.sql"}, "give -log"},
      {{"-filename", "items.csv", "-log", "run.log", "-tier", "3", "-undo", "undo.sql"},
       "give -sql FILE too"},
      {{"-filename", "items.csv", "-log", "run.log", "-tier", "3", "-sql", "ship.sql",
        "-sql-tables", "item_template"},
       "does not name two tables"},
      {{"-filename", "items.csv", "-log", "run.log", "-tier", "3", "-sql", "run.log"},
       "-sql run.log is the log"},
      {{"-filename", "items.csv", "-log", "run.log", "-tier", "3", "-sql", "ship.sql", "-undo",
        "ship.sql"},
       "name the same file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    const ToolRun report = RunProgram(kReportBinary, c.args, world.ToolEnvironment(), dir);
    EXPECT_EQ(report.exitCode, 2);
    EXPECT_NE(report.standardError.find(c.error), std::string::npos) << report.standardError;
    EXPECT_FALSE(std::filesystem::exists(dir + "/ship.sql"));
  }
  EXPECT_EQ(ReadFile(dir + "/run.log"), "");
}

}  // namespace
}  // namespace valdrith::testing
