// Item rows against the throwaway world-database server: the connection, the item column list,
// reading, merging, copying and upserting item rows.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/records/item_columns.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using db::mysql::DbItem;
using db::mysql::DbItemCsv;
using db::mysql::DbItemFields;
using db::mysql::MySqlConfig;
using db::mysql::MySqlDb;

// One stored item with every modelled column set, some to NULL, negative stat values, real
// damage, and values in the columns that the tool does not model.
constexpr const char* kStoredBladeSql =
    "INSERT INTO item_template SET entry = 100, name = 'Blade of Tests', displayid = 4321, "
    "Quality = 3, itemlevel = 45, class = 2, subclass = 7, armor = NULL, material = 1, "
    "inventoryType = 13, allowableClass = -1, allowableRace = 255, requiredSkill = NULL, "
    "requiredLevel = 40, MaxDurability = 75, dmg_min1 = 12.5, dmg_max1 = 20.25, dmg_min2 = NULL, "
    "dmg_max2 = 0, dmg_type1 = 1, dmg_type2 = NULL, delay = 2600, sheath = 3, statsCount = 2, "
    "stat_type1 = 4, stat_value1 = -7, stat_type2 = 7, stat_value2 = 12, stat_type3 = NULL, "
    "stat_value3 = -32768, stat_type10 = 99, stat_value10 = 32767, holy_res = 1, fire_res = 2, "
    "nature_res = 3, frost_res = 4, shadow_res = 5, arcane_res = 6, spellid_1 = 133, "
    "spellid_2 = -1, spellid_3 = NULL, spelltrigger_1 = 1, spelltrigger_2 = 0, spelltrigger_3 = 2, "
    "socketColor_1 = 1, socketContent_1 = 0, socketColor_2 = -2, socketContent_2 = 5, "
    "socketColor_3 = NULL, socketContent_3 = 0, socketBonus = 3312, GemProperties = NULL, "
    "BuyPrice = -5, SellPrice = 4000000000, flags = 64, description = 'old text'";

// This record is what GetItem has to return for the row of kStoredBladeSql, so the two change
// together. The eight columns the statement sets to NULL (armor, requiredSkill, dmg_min2,
// dmg_type2, stat_type3, spellid_3, socketColor_3, GemProperties) are left unset here. BuyPrice,
// SellPrice, flags and description have no field to compare.
DbItem StoredBlade() {
  DbItem item;
  item.Entry = 100;
  item.Name = "Blade of Tests";
  item.DisplayId = 4321;
  item.Quality = 3;
  item.ItemLevel = 45;
  item.Class = 2;
  item.Subclass = 7;
  item.Material = 1;
  item.InventoryType = 13;
  item.AllowableClass = -1;
  item.AllowableRace = 255;
  item.RequiredLevel = 40;
  item.Durability = 75;
  // 12.5 and 20.25 are exact in single precision, so they survive a FLOAT column and can be
  // compared with ==.
  item.MinDmg1 = 12.5;
  item.MaxDmg1 = 20.25;
  item.MaxDmg2 = 0;
  item.DmgType1 = 1;
  item.Delay = 2600;
  item.Sheath = 3;
  item.StatsCount = 2;
  item.StatType1 = 4;
  item.StatValue1 = -7;
  item.StatType2 = 7;
  item.StatValue2 = 12;
  item.StatValue3 = -32768;
  // The statement names no column of slots 4 to 9, so these come from the table's defaults: a
  // stored 0, which is not the same as an unset field.
  item.StatType4 = item.StatValue4 = item.StatType5 = item.StatValue5 = 0;
  item.StatType6 = item.StatValue6 = item.StatType7 = item.StatValue7 = 0;
  item.StatType8 = item.StatValue8 = item.StatType9 = item.StatValue9 = 0;
  item.StatType10 = 99;
  item.StatValue10 = 32767;
  item.HolyRes = 1;
  item.FireRes = 2;
  item.NatureRes = 3;
  item.FrostRes = 4;
  item.ShadowRes = 5;
  item.ArcaneRes = 6;
  item.SpellId1 = 133;
  item.SpellId2 = -1;
  item.SpellTrigger1 = 1;
  item.SpellTrigger2 = 0;
  item.SpellTrigger3 = 2;
  item.SocketColor1 = 1;
  item.SocketContent1 = 0;
  item.SocketColor2 = -2;
  item.SocketContent2 = 5;
  item.SocketContent3 = 0;
  item.SocketBonus = 3312;
  return item;
}

// The fields whose values differ between two items, by field name.
std::vector<std::string> DifferingFields(const DbItem& a, const DbItem& b) {
  // Names are collected in the order of DbItemFields, and the tests compare whole vectors, so an
  // expected list must follow that order too.
  std::vector<std::string> names;
  for (const auto& field : DbItemFields()) {
    // The member pointer's type varies by field, hence the visit. Optionals are compared as
    // optionals: an unset value differs from a stored 0, which is how a NULL read as 0 would show
    // up.
    const bool same = std::visit([&](auto member) { return a.*member == b.*member; }, field.member);
    if (!same) names.emplace_back(field.name);
  }
  return names;
}

// Each test gets a new fixture, and with it its own world and connection. A test puts its rows in
// through `world` and exercises the item functions through `db`, so what the tool's code does is
// checked from a separate side.
class ItemRowsTest : public ::testing::Test {
 protected:
  // The connection is made while the members are initialised, before this runs. A fatal failure
  // here makes the test framework skip the test body, so no test dereferences a null `db`.
  void SetUp() override { ASSERT_NE(db, nullptr); }

  // Every column of one row of a table, as text.
  Row WholeRow(const std::string& table, int64_t entry) const {
    // SELECT * brings the columns that DbItem has no field for as well, so comparing two such rows
    // proves a copy of the whole row.
    const auto rows = world.Query(fmt::format("SELECT * FROM {} WHERE entry = {}", table, entry));
    EXPECT_EQ(rows.size(), 1u) << table << " entry " << entry;
    // With no row the expectation above has already failed; the empty Row keeps the helper from
    // reading past the end and lets the caller's comparison go on.
    return rows.empty() ? Row{} : rows[0];
  }

  // The order of these two members matters: `db` is initialised from `world`, so `world` must be
  // declared first, and `db` is destroyed before it.
  TestWorld world;
  std::shared_ptr<MySqlDb> db = world.Connect();
};

// --- Connect and GetDb -------------------------------------------------------------------

std::string PortOf(const std::string& host) {
  const auto address = db::mysql::ParseHost(host);
  return address ? std::to_string(address->port) : std::string();
}

TEST_F(ItemRowsTest, ConnectReachesTheWorldOverTcpForEveryHostForm) {
  const std::string port = PortOf(world.Config().Host);
  for (const std::string& host : std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port}) {
    MySqlConfig config = world.Config();
    config.Host = host;
    auto connected = db::mysql::Connect(config);
    ASSERT_TRUE(connected) << host << ": " << connected.error().Message();
    MYSQL* connection = (*connected)->Connection();
    // localhost would otherwise mean the client's local socket, where this server is not.
    EXPECT_NE(std::string(mysql_get_host_info(connection)).find("TCP/IP"), std::string::npos)
        << host;
    // The collation is asked of the session itself, so this sees what Connect set up and not
    // merely what the configuration says.
    ASSERT_EQ(mysql_query(connection, "SELECT DATABASE(), @@collation_connection"), 0) << host;
    MYSQL_RES* result = mysql_store_result(connection);
    MYSQL_ROW row = mysql_fetch_row(result);
    EXPECT_EQ(std::string(row[0]), world.Name()) << host;
    EXPECT_EQ(std::string(row[1]), "utf8mb4_general_ci") << host;
    mysql_free_result(result);
    // A successful Connect also makes its connection the one that GetDb hands out. The pointers
    // are compared, so an equal but separate connection would not pass.
    auto kept = db::mysql::GetDb();
    ASSERT_TRUE(kept) << host;
    EXPECT_EQ(*kept, connected->get()) << host;
  }
}

// DB_HOST's list of hosts: each is tried in order and the first that answers takes the run,
// its session set up as the tool's (autocommit off, metadata lock waits bounded by InnoDB's
// lock wait); a list with an empty or faulty host is refused before any is tried.
TEST_F(ItemRowsTest, ConnectTriesTheListedHostsInOrder) {
  const std::string port = PortOf(world.Config().Host);
  MySqlConfig config = world.Config();
  // Nothing is expected to listen on port 1, so the first host fails and the run has to move on to
  // the second.
  config.Host = "127.0.0.1:1,localhost:" + port;
  auto connected = db::mysql::Connect(config);
  ASSERT_TRUE(connected) << connected.error().Message();
  MYSQL* connection = (*connected)->Connection();
  // The server compares its two timeouts itself and returns 1 if the bound holds, so the test
  // depends on neither value.
  ASSERT_EQ(mysql_query(connection, "SELECT @@autocommit, @@lock_wait_timeout <= "
                                    "@@innodb_lock_wait_timeout"),
            0);
  MYSQL_RES* result = mysql_store_result(connection);
  MYSQL_ROW row = mysql_fetch_row(result);
  EXPECT_EQ(std::string(row[0]), "0");
  EXPECT_EQ(std::string(row[1]), "1");
  mysql_free_result(result);

  struct Refused {
    std::string hosts;
    std::string error;
  };
  // In the first and third case a reachable host comes first. Were the hosts tried while the list
  // is still being read, Connect would succeed there, so the refusal shows that the whole list is
  // checked beforehand.
  for (const Refused& c : std::vector<Refused>{
           {"127.0.0.1:" + port + ",", "empty host in the list of hosts"},
           {",127.0.0.1:" + port, "empty host in the list of hosts"},
           {"127.0.0.1:" + port + ",127.0.0.1:x", "invalid port \"x\""}}) {
    config.Host = c.hosts;
    auto refused = db::mysql::Connect(config);
    ASSERT_FALSE(refused) << c.hosts;
    EXPECT_EQ(refused.error().Message(), "error opening database connection: " + c.error) << c.hosts;
  }
  // Both hosts are well formed but unreachable, so the failure must name each of them with its own
  // reason, in list order and joined by "; ".
  config.Host = "127.0.0.1:1,127.0.0.1:2";
  auto none = db::mysql::Connect(config);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Message().starts_with("no host could be reached: 127.0.0.1:1: error "
                                                 "connecting to database: "))
      << none.error().Message();
  EXPECT_NE(none.error().Message().find("; 127.0.0.1:2: error connecting to database: "),
            std::string::npos)
      << none.error().Message();
}

// The default schema that a connection made from the environment alone ends up in.
std::optional<std::string> SchemaFromEnvironment(const char* dbName) {
  // The value is copied into a string at once, because the pointer from getenv may no longer be
  // valid after the setenv or unsetenv below.
  const char* saved = std::getenv("DB_NAME");
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  if (dbName != nullptr) {
    setenv("DB_NAME", dbName, 1);
  } else {
    unsetenv("DB_NAME");
  }
  // Without a configuration Connect takes its settings from the environment. Only DB_NAME is
  // changed here, so the other settings must already lead to the test server.
  auto connected = db::mysql::Connect(std::nullopt);
  // The variable is put back straight after Connect and before the early return, so a failed
  // connection cannot leave a changed DB_NAME to later tests.
  if (restore) {
    setenv("DB_NAME", restore->c_str(), 1);
  } else {
    unsetenv("DB_NAME");
  }
  if (!connected) {
    ADD_FAILURE() << connected.error().Message();
    // This text equals neither a schema name nor nullopt, so the caller's comparison fails as well
    // and is not mistaken for "no default schema".
    return "<not connected>";
  }
  MYSQL* connection = (*connected)->Connection();
  std::optional<std::string> schema;
  if (mysql_query(connection, "SELECT DATABASE()") == 0) {
    MYSQL_RES* result = mysql_store_result(connection);
    MYSQL_ROW row = mysql_fetch_row(result);
    // DATABASE() is NULL when the session has no default schema. The optional then stays empty,
    // and constructing a string from the null pointer is avoided.
    if (row[0] != nullptr) schema = row[0];
    mysql_free_result(result);
  }
  return schema;
}

TEST_F(ItemRowsTest, ConnectWithoutSettingsReadsTheEnvironment) {
  EXPECT_EQ(SchemaFromEnvironment(world.Name().c_str()), world.Name());
  // nullptr removes DB_NAME altogether. The connection must still succeed, only without a default
  // schema.
  EXPECT_EQ(SchemaFromEnvironment(nullptr), std::nullopt);  // no default schema at all
}

TEST_F(ItemRowsTest, ConnectRefusedAccountLeavesTheKeptHandleAndHidesThePassword) {
  MySqlConfig config = world.Config();
  // A distinctive text, so that finding it in the error message could not be a coincidence.
  config.Password = "not-the-secret-QX7";
  auto refused = db::mysql::Connect(config);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            fmt::format("error connecting to database: Error 1045 (28000): Access denied for "
                        "user '{}'@'127.0.0.1' (using password: YES)",
                        config.User));
  EXPECT_EQ(refused.error().Message().find(config.Password), std::string::npos);
  ASSERT_NE(refused.error().Cause(), nullptr);
  // The cause is the server's error alone, without the "error connecting to database: " that the
  // outer message puts in front.
  EXPECT_TRUE(refused.error().Cause()->Message().starts_with("Error 1045 (28000): "));
  auto kept = db::mysql::GetDb();
  ASSERT_TRUE(kept);
  // The fixture's connection is still the kept one: a failed Connect does not replace it.
  EXPECT_EQ(*kept, db.get());

  // With the kept handle cleared, the same refused Connect shows the other half of the rule: a
  // failure does not set a handle either. The fixture's shared_ptr still owns its connection, so
  // clearing the handle does not take that away.
  db::mysql::SetMySql(nullptr);
  auto none = db::mysql::GetDb();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "mysql not connected");
  EXPECT_FALSE(db::mysql::Connect(config));
  EXPECT_FALSE(db::mysql::GetDb());
}

TEST_F(ItemRowsTest, ConnectPassesAPasswordWithAddressCharactersUnchanged) {
  const std::string user = world.Name() + "_odd";
  // The characters @ : / ( ) are the separators of an address of the form
  // user:password@tcp(host)/schema. A password pasted into such a text and parsed again would be
  // cut at one of them.
  const std::string password = "p@ss:w/rd)tcp(x";
  // Accounts belong to the server and not to a schema, so the name is derived from the world's own
  // to keep it apart from those of other worlds.
  world.Sql(fmt::format("CREATE USER '{0}'@'127.0.0.1' IDENTIFIED BY '{1}'; "
                        "GRANT ALL PRIVILEGES ON {2}.* TO '{0}'@'127.0.0.1'",
                        user, password, world.Name()));
  MySqlConfig config = world.Config();
  config.User = user;
  config.Password = password;
  auto connected = db::mysql::Connect(config);
  // EXPECT and not ASSERT: the test has to go on after a failure, so that the account is still
  // dropped below.
  EXPECT_TRUE(connected) << connected.error().Message();
  world.Sql(fmt::format("DROP USER '{}'@'127.0.0.1'", user));
}

TEST_F(ItemRowsTest, ConnectRejectsAnAddressItCannotUseBeforeContactingAnyServer) {
  const std::string port = PortOf(world.Config().Host);
  // The ports are a word, 0, one above the highest (65535), an empty one and digits with a letter
  // after them. The last two hosts have a bracket that is never closed, and text after the bracket
  // without a colon.
  const std::vector<std::string> hosts{"127.0.0.1:notaport", "127.0.0.1:0", "127.0.0.1:65536",
                                       "127.0.0.1:",          "127.0.0.1:" + port + "x",
                                       "[::1",                "[::1]" + port};
  for (const std::string& host : hosts) {
    MySqlConfig config = world.Config();
    config.Host = host;
    auto refused = db::mysql::Connect(config);
    ASSERT_FALSE(refused) << host;
    // The prefix tells the two kinds of failure apart: "error opening database connection" means
    // the address was refused, "error connecting to database" that a server was tried.
    EXPECT_TRUE(refused.error().Message().starts_with("error opening database connection: "))
        << host << ": " << refused.error().Message();
  }
  // A bracketed IPv6 address is understood and tried; this server listens on 127.0.0.1 only.
  MySqlConfig config = world.Config();
  // Here the prefix has to be the other one, which proves that the address was parsed and a
  // connection attempted.
  config.Host = "[::1]:" + port;
  auto refused = db::mysql::Connect(config);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("error connecting to database: "))
      << refused.error().Message();
}

// --- GetItemFields -----------------------------------------------------------------------

TEST(ItemColumnList, IsTheTwentySixLinesOfTheItemStatements) {
  // The text is compared to the last blank, including the missing spaces in "armor,material" and
  // the one after "spellid_3,", because it appears unchanged in the statements that are logged on
  // failure. Its order also fixes the column indexes in scan errors.
  const std::string expected =
      "\t\n"
      "\tentry, name, displayid,\n"
      "\tquality, ItemLevel, class, subclass, inventoryType,\n"
      "\tallowableClass, allowableRace,\n"
      "\tarmor,material,\n"
      "\tholy_res, fire_res, nature_res, frost_res, shadow_res, arcane_res,\n"
      "\trequiredSkill, requiredLevel,\n"
      "\tdmg_min1, dmg_max1,\n"
      "\tdmg_min2,dmg_max2,\n"
      "\tdmg_type1, dmg_type2,\n"
      "\tdelay, sheath, MaxDurability,\n"
      "\tstatsCount,\n"
      "\tstat_type1, stat_value1,\n"
      "\tstat_type2, stat_value2,\n"
      "\tstat_type3, stat_value3,\n"
      "\tstat_type4, stat_value4,\n"
      "\tstat_type5, stat_value5,\n"
      "\tstat_type6, stat_value6,\n"
      "\tstat_type7, stat_value7,\n"
      "\tstat_type8, stat_value8,\n"
      "\tstat_type9, stat_value9,\n"
      "\tstat_type10, stat_value10,\n"
      "\tspellid_1, spellid_2, spellid_3, \n"
      "\tspelltrigger_1, spelltrigger_2, spelltrigger_3,\n"
      "\tsocketColor_1, socketContent_1, socketColor_2, socketContent_2, socketColor_3, "
      "socketContent_3,\n"
      "\tsocketBonus, GemProperties";
  EXPECT_EQ(db::mysql::GetItemFields(""), expected);
}

// --- GetItem -----------------------------------------------------------------------------

TEST_F(ItemRowsTest, GetItemReadsEveryModelledField) {
  world.Sql(kStoredBladeSql);
  auto item = db->GetItem(100);
  ASSERT_TRUE(item) << item.error().Message();
  // Comparing the list of differing names with an empty one makes a failure name the wrong fields,
  // which comparing two records as a whole would not.
  EXPECT_EQ(DifferingFields(*item, StoredBlade()), std::vector<std::string>{});
}

TEST_F(ItemRowsTest, GetItemReadsFloatDamageAsTheStoredSinglePrecisionValue) {
  // Neither 2.3 nor 7.1 is exact in binary. A FLOAT column holds 2.3 as about 2.29999995, and
  // widening that to double keeps the difference, so comparing with the double 2.3 would fail.
  world.Sql("INSERT INTO item_template (entry, name, dmg_min1, dmg_max1) VALUES (5, 'x', 2.3, 7.1)");
  auto item = db->GetItem(5);
  ASSERT_TRUE(item) << item.error().Message();
  EXPECT_EQ(item->MinDmg1, static_cast<double>(2.3f));
  EXPECT_EQ(item->MaxDmg1, static_cast<double>(7.1f));
}

TEST_F(ItemRowsTest, GetItemOfEntryZeroSendsNothing) {
  world.Sql(kStoredBladeSql);
  // Counts what goes out on the tool's connection from here on; the insert above went through
  // `world` and has no part in it.
  SentCounter counter(*db);
  auto refused = db->GetItem(0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "entry cannot be 0");
  EXPECT_EQ(counter.Sent(), 0);

  // Negative entries are asked for like any other, and a missing row is the client's error.
  auto missing = db->GetItem(-100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "sql: no rows in result set");
  // The count has to move now, which shows that the zero above was a real result and not a counter
  // that never counts.
  EXPECT_GT(counter.Sent(), 0);
}

TEST_F(ItemRowsTest, GetItemFailsOnNullInAColumnThatIsNotOptional) {
  struct Case {
    const char* alter;
    const char* insert;
    const char* error;
  };
  // The schema does not take NULL in these columns, so each case first alters its column. The
  // index in the error counts from 0 in the item column list: entry 0, name 1, displayid 2.
  const Case cases[] = {
      {"ALTER TABLE item_template MODIFY name VARCHAR(255) NULL",
       "INSERT INTO item_template (entry, name, displayid) VALUES (9, NULL, 3)",
       "sql: Scan error on column index 1, name \"name\": converting NULL to string is "
       "unsupported"},
      {"ALTER TABLE item_template MODIFY displayid INT UNSIGNED NULL",
       "INSERT INTO item_template (entry, name, displayid) VALUES (9, 'x', NULL)",
       "sql: Scan error on column index 2, name \"displayid\": converting NULL to int is "
       "unsupported"},
  };
  for (const Case& c : cases) {
    // Both cases insert entry 9, so the row of the one before has to go first.
    world.Sql("DELETE FROM item_template");
    world.Sql(c.alter);
    world.Sql(c.insert);
    auto item = db->GetItem(9);
    ASSERT_FALSE(item) << c.insert;
    EXPECT_EQ(item.error().Message(), c.error);
  }
}

TEST_F(ItemRowsTest, GetItemFailsOnAFractionForAnIntegerField) {
  // An integer column could never hold a fraction, so the type is changed to let one reach the
  // reader.
  world.Sql("ALTER TABLE item_template MODIFY armor FLOAT NULL");
  world.Sql("INSERT INTO item_template (entry, name, armor) VALUES (9, 'x', 2), (10, 'y', 1.5)");
  auto whole = db->GetItem(9);
  ASSERT_TRUE(whole) << whole.error().Message();
  // The value decides, not the column's type: 2 from a FLOAT column is accepted as an integer, 1.5
  // is refused and not rounded.
  EXPECT_EQ(whole->Armor, 2);
  auto fraction = db->GetItem(10);
  ASSERT_FALSE(fraction);
  // armor is the eleventh column of the item column list, hence index 10. The rest of the message
  // is left open here.
  EXPECT_TRUE(fraction.error().Message().starts_with(
      "sql: Scan error on column index 10, name \"armor\": "))
      << fraction.error().Message();
}

// --- ConvertCsvToDbItem ------------------------------------------------------------------

TEST_F(ItemRowsTest, ConvertCsvToDbItemMergesTheListRowOntoTheStoredItem) {
  world.Sql(kStoredBladeSql);
  // `row` changes the list row and `expect` makes the matching change to the expected item. Both
  // start from the same base in the loop below, so a case states only its differences.
  struct Case {
    const char* name;
    std::function<void(DbItemCsv&)> row;
    std::function<void(DbItem&)> expect;
  };
  const Case cases[] = {
      {"only entry and name", [](DbItemCsv&) {}, [](DbItem&) {}},
      {"empty name", [](DbItemCsv& r) { r.Name.clear(); }, [](DbItem& e) { e.Name.clear(); }},
      {"levels and quality taken",
       [](DbItemCsv& r) {
         r.Quality = 4;
         r.ItemLevel = 60;
         // 0 is a listed value and not a missing one, so it replaces the stored level of 40.
         r.RequiredLevel = 0;
       },
       [](DbItem& e) {
         e.Quality = 4;
         e.ItemLevel = 60;
         e.RequiredLevel = 0;
       }},
      {"class, subclass and inventory type never merged",
       [](DbItemCsv& r) {
         // All three differ from the stored 2, 7 and 13, so a merge of any of them would show as a
         // differing field.
         r.Class = 4;
         r.Subclass = 1;
         r.InventoryType = 5;
       },
       [](DbItem&) {}},
      {"stat type 2 without count or type 1 keeps the stored count",
       [](DbItemCsv& r) { r.StatType2 = 31; }, [](DbItem& e) { e.StatType2 = 31; }},
      {"types 0, 7 and -1 count one",
       [](DbItemCsv& r) {
         // Only types above 0 count: of 0, 7 and -1 that is the 7 alone, so the count becomes 1 in
         // place of the stored 2. The types themselves are all taken as listed.
         r.StatType1 = 0;
         r.StatType2 = 7;
         r.StatType3 = -1;
       },
       [](DbItem& e) {
         e.StatsCount = 1;
         e.StatType1 = 0;
         e.StatType2 = 7;
         e.StatType3 = -1;
       }},
      {"every slot typed counts ten",
       [](DbItemCsv& r) {
         // All ten types are above 0, so the recount reaches its highest value, 10.
         r.StatType1 = r.StatType2 = r.StatType3 = r.StatType4 = r.StatType5 = 3;
         r.StatType6 = r.StatType7 = r.StatType8 = r.StatType9 = r.StatType10 = 5;
       },
       [](DbItem& e) {
         e.StatsCount = 10;
         e.StatType1 = e.StatType2 = e.StatType3 = e.StatType4 = e.StatType5 = 3;
         e.StatType6 = e.StatType7 = e.StatType8 = e.StatType9 = e.StatType10 = 5;
       }},
      {"a listed count wins over the recount",
       [](DbItemCsv& r) {
         // A recount would give 2 here, from the listed type 3 and the stored type 7, or 1 from
         // the listed type alone; the listed 6 is kept in either case.
         r.StatsCount = 6;
         r.StatType1 = 3;
       },
       [](DbItem& e) {
         e.StatsCount = 6;
         e.StatType1 = 3;
       }},
      {"value without type and type without value, independently",
       [](DbItemCsv& r) {
         // Slot 3 gets a value while its type stays unset, and slot 10 gets a type while its value
         // stays 32767. Without a listed type 1 or count, the stored count of 2 stays as well.
         r.StatValue3 = 44;
         r.StatType10 = 12;
         r.StatValue1 = -3;
       },
       [](DbItem& e) {
         e.StatValue3 = 44;
         e.StatType10 = 12;
         e.StatValue1 = -3;
       }},
  };
  for (const Case& c : cases) {
    DbItemCsv row;
    // The original entry is the listed one less 2,000,000, so this row leads to the stored blade,
    // entry 100.
    row.Entry = 2'000'100;
    row.Name = "Blade of Tests II";
    // Must not come through: the expected item keeps the stored display id, 4321.
    row.DisplayId = 999;
    c.row(row);
    // The expected record keeps Entry 100 too. The merge returns the stored item's own entry, and
    // the caller has to set the new one.
    DbItem expected = StoredBlade();
    expected.Name = "Blade of Tests II";
    c.expect(expected);
    std::optional<DbItem> merged;
    const auto messages = Logged([&] {
      auto result = db->ConvertCsvToDbItem(row);
      // A failed ASSERT inside the lambda leaves only the lambda, so `merged` is checked again
      // outside before it is dereferenced.
      ASSERT_TRUE(result) << c.name;
      merged = *result;
    });
    ASSERT_TRUE(merged) << c.name;
    EXPECT_EQ(messages, std::vector<std::string>{}) << c.name;
    EXPECT_EQ(DifferingFields(*merged, expected), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(ItemRowsTest, ConvertCsvToDbItemFallsBackToTheDirectEntryThenToTheListRow) {
  world.Sql("INSERT INTO item_template (entry, name, displayid, Quality, class) VALUES "
            "(2000200, 'Direct', 8, 2, 4), (2000000, 'At the offset', 9, 1, 3)");
  struct Case {
    int64_t entry;
    std::vector<std::string> messages;
    int64_t expectedEntry;
    int64_t expectedDisplayId;
    std::optional<int64_t> expectedClass;
  };
  // The three steps in order: 2,000,200 misses entry 200 and is found under its own number;
  // 2,000,000 gives the original entry 0, which is refused, and is then found directly; 2,000,555
  // is found under neither, so the record is built from the list row.
  const Case cases[] = {
      {2'000'200,
       {"Error finding original item with entry 200: sql: no rows in result set"},
       2'000'200, 8, 4},
      {2'000'000, {"Error finding original item with entry 0: entry cannot be 0"}, 2'000'000, 9,
       3},
      {2'000'555,
       {"Error finding original item with entry 555: sql: no rows in result set",
        "Error finding item with direct entry 2000555: sql: no rows in result set"},
       2'000'555, 77, std::nullopt},
  };
  for (const Case& c : cases) {
    DbItemCsv row;
    row.Entry = c.entry;
    row.Name = "Listed";
    row.DisplayId = 77;
    row.Class = 6;
    row.ItemLevel = 30;
    row.StatType1 = 4;
    row.StatValue1 = 9;
    row.StatType2 = 0;
    std::optional<DbItem> merged;
    const auto messages = Logged([&] { merged = *db->ConvertCsvToDbItem(row); });
    EXPECT_EQ(messages, c.messages) << c.entry;
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->Entry, c.expectedEntry);
    EXPECT_EQ(merged->Name, "Listed");
    // A stored item keeps its display id (8 or 9). The listed 77 is used only when no stored item
    // was found.
    EXPECT_EQ(merged->DisplayId, c.expectedDisplayId);
    // The listed class 6 is never taken: the field is the stored 4 or 3, or stays unset in a
    // record built from the list row, although the display id is filled in there.
    EXPECT_EQ(merged->Class, c.expectedClass) << c.entry;
    EXPECT_EQ(merged->ItemLevel, 30);
    // Of the listed types 4 and 0 only the first is above 0, so all three ways end with a count of
    // 1.
    EXPECT_EQ(merged->StatsCount, 1);
    EXPECT_EQ(merged->StatType1, 4);
    EXPECT_EQ(merged->StatValue1, 9);
    EXPECT_EQ(merged->StatType2, 0);
  }
  // Nothing but the listed values in the fallback record.
  DbItemCsv row;
  row.Entry = 2'000'555;
  row.Name = "Listed";
  row.DisplayId = 77;
  row.Quality = 4;
  row.RequiredLevel = 25;
  // Every field not set here must be unset in the result too. StatsCount is among them, since no
  // stat type is listed and nothing is counted.
  DbItem expected;
  expected.Entry = 2'000'555;
  expected.Name = "Listed";
  expected.DisplayId = 77;
  expected.Quality = 4;
  expected.RequiredLevel = 25;
  std::optional<DbItem> merged;
  Logged([&] { merged = *db->ConvertCsvToDbItem(row); });
  ASSERT_TRUE(merged);
  EXPECT_EQ(DifferingFields(*merged, expected), std::vector<std::string>{});
}

// --- CopyItem ----------------------------------------------------------------------------

TEST_F(ItemRowsTest, CopyItemMovesTheWholeRowUnderTheNewEntryAndReplacesAnExistingOne) {
  world.Sql(kStoredBladeSql);
  // The old row under the target entry differs in columns the tool does not model, and has an
  // armor of 50 where the blade has NULL. Any value that survived would show that the rows were
  // merged and not replaced.
  world.Sql("INSERT INTO item_template_new_vendor (entry, name, BuyPrice, description, armor) "
            "VALUES (2000100, 'stale', 1, 'stale text', 50)");
  Row expected = WholeRow("item_template", 100);
  // The entry is the table's first column, and the only one in which the copy may differ from its
  // source.
  expected[0] = "2000100";
  SentCounter counter(*db);
  const auto updatesBefore = SessionStatus(*db, "Com_update");
  const auto messages = Logged([&] {
    auto copied = db->CopyItem("item_template", "item_template_new_vendor", 100, 2'000'100);
    EXPECT_TRUE(copied) << copied.error().Message();
  });
  EXPECT_EQ(messages, std::vector<std::string>{});
  // The one UPDATE gives the row its new entry while it is still in the temporary table. The
  // source table is not touched, as the last count below confirms.
  EXPECT_EQ(SessionStatus(*db, "Com_update") - updatesBefore, 1);
  EXPECT_EQ(WholeRow("item_template_new_vendor", 2'000'100), expected);
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "1");
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template"), "1");
}

TEST_F(ItemRowsTest, CopyItemKeepsTheOldEntryWhenTheNewOneIsNotUsable) {
  world.Sql(kStoredBladeSql);
  const Row expected = WholeRow("item_template", 100);
  // 0, a negative entry and the source's own entry all mean that there is nothing to renumber: the
  // copy succeeds and the row arrives under 100.
  for (const int64_t newEntry : {int64_t{0}, int64_t{-2'000'100}, int64_t{100}}) {
    // Every round stores its row under entry 100, so without this a round that copied nothing
    // would pass on the row of the one before.
    world.Sql("DELETE FROM item_template_new_vendor");
    const auto updatesBefore = SessionStatus(*db, "Com_update");
    auto copied = db->CopyItem("item_template", "item_template_new_vendor", 100, newEntry);
    ASSERT_TRUE(copied) << newEntry << ": " << copied.error().Message();
    // The UPDATE step is skipped altogether, not run without effect.
    EXPECT_EQ(SessionStatus(*db, "Com_update"), updatesBefore) << newEntry;
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "1") << newEntry;
    EXPECT_EQ(WholeRow("item_template_new_vendor", 100), expected) << newEntry;
  }
}

TEST_F(ItemRowsTest, CopyItemOfAMissingRowSucceedsAndCopiesNothing) {
  world.Sql(kStoredBladeSql);
  auto copied = db->CopyItem("item_template", "item_template_new_vendor", 101, 2'000'101);
  // Success does not mean that a row was copied; a caller that needs the row has to make sure
  // first that the source exists.
  EXPECT_TRUE(copied) << copied.error().Message();
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
}

TEST_F(ItemRowsTest, CopyItemReturnsTheFailingStepAndLeavesNoTemporaryTable) {
  world.Sql(kStoredBladeSql);
  // A table without an entry column: making a temporary table like it works, and selecting the row
  // by its entry is what fails.
  world.Sql("CREATE TABLE keyless (id INT)");
  struct Case {
    const char* source;
    const char* dest;
    int64_t newEntry;
    std::string error;
  };
  const std::string schema = world.Name();
  // One case for each step of CopyItem, in the order they run: create the temporary table, fill
  // it, renumber the row, copy it to the destination. For the third, 5,000,000,000 is above
  // 4,294,967,295, the most that a 32-bit column can hold.
  const Case cases[] = {
      {"no_such_source", "item_template_new_vendor", 2'000'100,
       fmt::format("failed to create temporary table: Error 1146 (42S02): Table '{}.no_such_source' "
                   "doesn't exist",
                   schema)},
      {"keyless", "item_template_new_vendor", 2'000'100,
       "failed to copy item to temporary table: Error 1054 (42S22): Unknown column 'entry' in "
       "'WHERE'"},
      {"item_template", "item_template_new_vendor", 5'000'000'000,
       "failed to update item entry in temporary table: Error 1264 (22003): Out of range value "
       "for column 'entry' at row 1"},
      {"item_template", "no_such_dest", 2'000'100,
       fmt::format("failed to copy item from temporary table to destination: Error 1146 (42S02): "
                   "Table '{}.no_such_dest' doesn't exist",
                   schema)},
  };
  // A temporary table that stays behind keeps its memory on the connection; one of them, made
  // on purpose, shows how much.
  const int64_t beforeProbe = SessionStatus(*db, "Memory_used");
  ASSERT_EQ(mysql_query(db->Connection(), "CREATE TEMPORARY TABLE probe LIKE item_template"), 0);
  // The probe is filled like the temporary table of a real copy, so its memory is a fair measure
  // of one that was left behind.
  ASSERT_EQ(mysql_query(db->Connection(), "INSERT INTO probe SELECT * FROM item_template"), 0);
  const int64_t oneTable = SessionStatus(*db, "Memory_used") - beforeProbe;
  ASSERT_EQ(mysql_query(db->Connection(), "DROP TEMPORARY TABLE probe"), 0);
  // If a table's memory did not show in this counter, the comparison at the end would prove
  // nothing.
  ASSERT_GT(oneTable, 0);

  const int64_t before = SessionStatus(*db, "Memory_used");
  // Five rounds of four cases make 20 failed copies, and in 10 of them a temporary table like
  // item_template already exists when the step fails. Leaving those behind would add up to far
  // more than the one table allowed below.
  for (int round = 0; round < 5; ++round) {
    for (const Case& c : cases) {
      std::vector<std::string> messages = Logged([&] {
        auto copied = db->CopyItem(c.source, c.dest, 100, c.newEntry);
        ASSERT_FALSE(copied) << c.error;
        EXPECT_EQ(copied.error().Message(), c.error);
        ASSERT_NE(copied.error().Cause(), nullptr) << c.error;
        // The message is the name of the step, then ": " and the cause's own message, so the
        // server's error can be had without the step in front.
        EXPECT_TRUE(c.error.ends_with(": " + copied.error().Cause()->Message())) << c.error;
      });
      // CopyItem only returns its error and logs nothing, which leaves the reporting to the
      // caller. WriteItem, in contrast, logs its failed statement itself.
      EXPECT_EQ(messages, std::vector<std::string>{}) << c.error;
    }
  }
  // A bound and not an equality, since the session's memory may move a little for other reasons.
  EXPECT_LT(SessionStatus(*db, "Memory_used") - before, oneTable)
      << "the failed copies left temporary tables on the connection";
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
  // The same connection has to manage a full copy after all the failures, so none of them left it
  // in a state that blocks the next item.
  auto copied = db->CopyItem("item_template", "item_template_new_vendor", 100, 2'000'100);
  EXPECT_TRUE(copied) << copied.error().Message();
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "1");
}

// --- WriteItem ---------------------------------------------------------------------------

// An item whose 64 fields all hold different values, each fitting its column.
DbItem DistinctItem(int64_t entry) {
  DbItem item;
  // Counts the fields: the seventh gets 7, or 7.5 if it holds a double, or "Item 7" if it is a
  // string. Since no two values are equal, two columns swapped in the statement or its parameters
  // would show, which equal values would hide.
  int64_t next = 1;
  for (const auto& field : DbItemFields()) {
    std::visit(
        [&](auto member) {
          auto& value = item.*member;
          using Value = std::remove_cvref_t<decltype(value)>;
          // The half is exact in single precision, so it comes back unchanged from a FLOAT column,
          // and it would be lost if the value were sent as an integer.
          if constexpr (std::is_same_v<Value, std::string>) value = "Item " + std::to_string(next);
          else if constexpr (std::is_same_v<Value, std::optional<double>>) value = next + 0.5;
          else value = next;
        },
        field.member);
    ++next;
  }
  // Set after the loop, which gives the key a running number like any other field.
  item.Entry = entry;
  item.Delay = 1500;  // a whole number: the delay column holds integers
  return item;
}

TEST_F(ItemRowsTest, WriteItemInsertsANewKeyWithEveryFieldInItsColumn) {
  DbItem item = DistinctItem(555);
  // Quotes and a backslash would break or change a text that is put together by hand, a question
  // mark could pass for a parameter marker, and 𝔘 takes four bytes in UTF-8, so the connection has
  // to use utf8mb4.
  item.Name = "Kel'Tor \"the\" Ærø 𝔘 \\ ?";  // travels as a parameter, never in the text
  auto written = db->WriteItem("item_template", item);
  ASSERT_TRUE(written) << written.error().Message();
  auto read = db->GetItem(555);
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(DifferingFields(*read, item), std::vector<std::string>{});
}

TEST_F(ItemRowsTest, WriteItemInsertsAbsentValuesAsNull) {
  DbItem item;
  item.Entry = 2'000'007;
  item.Name = "Sparse";
  item.DisplayId = 5;
  item.MaxDmg1 = 3.5;
  auto written = db->WriteItem("item_template_new_vendor", item);
  ASSERT_TRUE(written) << written.error().Message();
  // Read through `world` and not GetItem, so that NULL is seen as the server stores it. The select
  // uses the item column list, which puts the values in the order of ItemColumnOrder.
  const auto rows = world.Query(fmt::format("SELECT {} FROM item_template_new_vendor",
                                            db::mysql::GetItemFields("")));
  ASSERT_EQ(rows.size(), 1u);
  const auto& columns = db::mysql::ItemColumnOrder();
  for (size_t i = 0; i < columns.size(); ++i) {
    // Stays empty, meaning NULL, for every column but the four that were set, so a 0 written for
    // an absent value fails.
    std::optional<std::string> expected;
    if (columns[i] == "entry") expected = "2000007";
    if (columns[i] == "name") expected = "Sparse";
    if (columns[i] == "displayid") expected = "5";
    if (columns[i] == "dmg_max1") expected = "3.5";
    EXPECT_EQ(rows[0][i], expected) << columns[i];
  }
  // CONCAT_WS leaves NULL arguments out together with their separator. The bar at the end
  // therefore shows that the description is an empty text and not NULL; all four columns got their
  // defaults.
  EXPECT_EQ(world.Value("SELECT CONCAT_WS('|', BuyPrice, SellPrice, flags, description) FROM "
                        "item_template_new_vendor"),
            "0|0|0|");
}

TEST_F(ItemRowsTest, WriteItemOnAnExistingKeyChangesOnlyTheUpdateList) {
  world.Sql(kStoredBladeSql);
  // Every field but the key moves by one, staying inside its column's range.
  DbItem changed = StoredBlade();
  // Every field has to change, because a field left equal would look the same whether or not the
  // statement updates it.
  for (const auto& field : DbItemFields()) {
    std::visit(
        [&](auto member) {
          auto& value = changed.*member;
          using Value = std::remove_cvref_t<decltype(value)>;
          // Values from 100 up go down by one and the others go up, which keeps the extremes in
          // range: 32767 becomes 32766 and -32768 becomes -32767. An unset optional counts as 0
          // and becomes 1.
          if constexpr (std::is_same_v<Value, std::string>) value += " of Change";
          else if constexpr (std::is_same_v<Value, int64_t>) value = value >= 100 ? value - 1 : value + 1;
          else value = value.value_or(0) >= 100 ? *value - 1 : value.value_or(0) + 1;
        },
        field.member);
  }
  // The loop has moved the key from 100 to 99. Without this the write would insert a second row
  // and not meet the existing one.
  changed.Entry = 100;
  auto written = db->WriteItem("item_template", changed);
  ASSERT_TRUE(written) << written.error().Message();
  auto read = db->GetItem(100);
  ASSERT_TRUE(read) << read.error().Message();

  const std::vector<std::string> updated{
      "Name",       "Quality",     "ItemLevel",  "Armor",         "RequiredLevel", "MinDmg1",
      "MaxDmg1",    "MinDmg2",     "MaxDmg2",    "DmgType1",      "DmgType2",   "StatsCount",
      "StatType1",  "StatValue1",  "StatType2",  "StatValue2",    "StatType3",  "StatValue3",
      "StatType4",  "StatValue4",  "StatType5",  "StatValue5",    "StatType6",  "StatValue6",
      "StatType7",  "StatValue7",  "StatType8",  "StatValue8",    "StatType9",  "StatValue9",
      "StatType10", "StatValue10", "SpellId1",   "SpellId2",      "SpellId3"};
  // Measured against the old row, the differences are exactly the columns that were overwritten:
  // 35 of the 64 fields.
  EXPECT_EQ(DifferingFields(*read, StoredBlade()), updated);
  // Measured against the item that was sent, the differences are the columns that kept their old
  // value: 28 fields, which with the 35 above and the key make up all 64.
  EXPECT_EQ(DifferingFields(*read, changed),
            (std::vector<std::string>{"DisplayId", "Class", "Subclass", "Material",
                                      "InventoryType", "AllowableClass", "AllowableRace",
                                      "RequiredSkill", "Durability", "Delay", "Sheath", "HolyRes",
                                      "FireRes", "NatureRes", "FrostRes", "ShadowRes", "ArcaneRes",
                                      "SpellTrigger1", "SpellTrigger2", "SpellTrigger3",
                                      "SocketColor1", "SocketContent1", "SocketColor2",
                                      "SocketContent2", "SocketColor3", "SocketContent3",
                                      "SocketBonus", "GemProperties"}));
  EXPECT_EQ(world.Value("SELECT CONCAT_WS('|', BuyPrice, SellPrice, flags, description) FROM "
                        "item_template WHERE entry = 100"),
            "-5|4000000000|64|old text");
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template"), "1");
}

TEST_F(ItemRowsTest, WriteItemLogsTheWholeFailedStatement) {
  // One marker for each of the 64 fields. The logged statement shows these and not the values,
  // which are sent separately as parameters.
  std::vector<std::string> markers(64, "?");
  const std::string updateList =
      "name = VALUES(name), quality = VALUES(quality), ItemLevel = VALUES(ItemLevel), "
      "requiredLevel = VALUES(requiredLevel), armor = VALUES(armor), "
      "dmg_min1 = VALUES(dmg_min1), dmg_max1 = VALUES(dmg_max1), dmg_min2 = VALUES(dmg_min2), "
      "dmg_max2 = VALUES(dmg_max2), dmg_type1 = VALUES(dmg_type1), "
      "dmg_type2 = VALUES(dmg_type2), statsCount = VALUES(statsCount), "
      "stat_type1 = VALUES(stat_type1), stat_value1 = VALUES(stat_value1), "
      "stat_type2 = VALUES(stat_type2), stat_value2 = VALUES(stat_value2), "
      "stat_type3 = VALUES(stat_type3), stat_value3 = VALUES(stat_value3), "
      "stat_type4 = VALUES(stat_type4), stat_value4 = VALUES(stat_value4), "
      "stat_type5 = VALUES(stat_type5), stat_value5 = VALUES(stat_value5), "
      "stat_type6 = VALUES(stat_type6), stat_value6 = VALUES(stat_value6), "
      "stat_type7 = VALUES(stat_type7), stat_value7 = VALUES(stat_value7), "
      "stat_type8 = VALUES(stat_type8), stat_value8 = VALUES(stat_value8), "
      "stat_type9 = VALUES(stat_type9), stat_value9 = VALUES(stat_value9), "
      "stat_type10 = VALUES(stat_type10), stat_value10 = VALUES(stat_value10), "
      "spellid_1 = VALUES(spellid_1), spellid_2 = VALUES(spellid_2), "
      "spellid_3 = VALUES(spellid_3)";
  // Built from the same column list the tool uses, while the update list is written out above, so
  // a column added to or dropped from the update has to be changed here too.
  const std::string statement =
      fmt::format("INSERT INTO no_such_table ({}) VALUES ({}) ON DUPLICATE KEY UPDATE {}",
                  db::mysql::GetItemFields(""), fmt::join(markers, ", "), updateList);
  const auto messages = Logged([&] {
    auto written = db->WriteItem("no_such_table", StoredBlade());
    ASSERT_FALSE(written);
    // The returned error names the table and the server's reason but not the statement; that goes
    // to the log alone, as the single message checked at the end.
    EXPECT_EQ(written.error().Message(),
              fmt::format("failed to insert item into no_such_table: Error 1146 (42S02): Table "
                          "'{}.no_such_table' doesn't exist",
                          world.Name()));
    ASSERT_NE(written.error().Cause(), nullptr);
    EXPECT_TRUE(written.error().Cause()->Message().starts_with("Error 1146 (42S02): "));
  });
  EXPECT_EQ(messages, std::vector<std::string>{"Failed to run sql query: " + statement});
}

}  // namespace
}  // namespace valdrith::testing
