// Spell rows against the throwaway world-database server: reading, copying and upserting.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/records/item_columns.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using db::mysql::DbSpell;
using db::mysql::DbSpellFields;
using db::mysql::MySqlDb;

// Spell 133 with both descriptions NULL and values in the unmodelled columns.
constexpr const char* kFireballSql =
    "INSERT INTO spell_dbc SET ID = 133, Category = 7, SpellLevel = 20, ProcChance = 100, "
    "Effect_1 = 2, Effect_2 = 6, Effect_3 = 0, EffectDieSides_1 = 1, EffectDieSides_2 = 2, "
    "EffectDieSides_3 = 3, EffectRealPointsPerLevel_1 = 4, EffectRealPointsPerLevel_2 = 5, "
    "EffectRealPointsPerLevel_3 = 6, EffectBasePoints_1 = 299, EffectBasePoints_2 = -11, "
    "EffectBasePoints_3 = 0, ManaCost = 50, EffectAura_1 = 0, EffectAura_2 = 8, "
    "EffectAura_3 = 22, EffectBonusMultiplier_1 = 1, EffectBonusMultiplier_2 = 2, "
    "EffectBonusMultiplier_3 = 3, name_lang_enUS = 'Fireball 299', "
    "Description_Lang_enUS = NULL, AuraDescription_Lang_enUS = NULL, SchoolMask = 4";

// The result GetSpell should give for the row in kFireballSql; the two must be changed together.
// Effect3, EffectBasePoints3, EffectAura1 and both descriptions are not set here: the row holds 0
// or NULL there, so the comparison relies on the default values of DbSpell.
DbSpell Fireball() {
  DbSpell spell;
  spell.ID = 133;
  spell.Name = "Fireball 299";
  spell.ProcChance = 100;
  spell.SpellLevel = 20;
  spell.Effect1 = 2;
  spell.Effect2 = 6;
  spell.EffectDieSides1 = 1;
  spell.EffectDieSides2 = 2;
  spell.EffectDieSides3 = 3;
  spell.EffectRealPointsPerLevel1 = 4;
  spell.EffectRealPointsPerLevel2 = 5;
  spell.EffectRealPointsPerLevel3 = 6;
  spell.EffectBasePoints1 = 299;
  spell.EffectBasePoints2 = -11;
  spell.EffectAura2 = 8;
  spell.EffectAura3 = 22;
  spell.EffectBonusMultiplier1 = 1;
  spell.EffectBonusMultiplier2 = 2;
  spell.EffectBonusMultiplier3 = 3;
  return spell;
}

// A spell whose fields all hold different values.
DbSpell DistinctSpell(int64_t id) {
  DbSpell spell;
  // Numbers the fields in list order: the third one becomes "text 3" if it is a string and 30 if
  // it is a number. Two fields swapped on the way to or from the table then show up as a
  // difference.
  int64_t next = 1;
  for (const auto& field : DbSpellFields()) {
    // The member pointers have different types, so the lambda is compiled once for each type the
    // variant can hold.
    std::visit(
        [&](auto member) {
          auto& value = spell.*member;
          // `value` is a reference, so its type must be stripped before the comparison. Without
          // that the test would be false for strings too, and the number would be assigned to them
          // as a single character.
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::string>) {
            value = "text " + std::to_string(next);
          } else {
            value = next * 10;
          }
        },
        field.member);
    ++next;
  }
  // Set after the loop, which would otherwise overwrite it. The IDs used below, 133 and 777, are
  // not multiples of ten, so they also differ from the numbers given out above.
  spell.ID = id;
  return spell;
}

// Runs the tests over two connections: `world` prepares and inspects the tables, while `db` is the
// connection under test. Spell 133 is the only source row at the start, which is why several tests
// can update or count a table without a WHERE clause.
class SpellRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use `db` without
    // checking it again.
    ASSERT_NE(db, nullptr);
    world.Sql(kFireballSql);
  }

  // Reads the columns in table order, including those DbSpell does not model, so that a copy can
  // be compared whole. A missing row is reported as a failure and gives an empty Row, which keeps
  // the caller from indexing into an empty result.
  Row WholeRow(const std::string& table, int64_t id) const {
    const auto rows = world.Query(fmt::format("SELECT * FROM {} WHERE ID = {}", table, id));
    EXPECT_EQ(rows.size(), 1u) << table << " ID " << id;
    return rows.empty() ? Row{} : rows[0];
  }

  // Must stay declared before `db`, whose initializer calls it. Members are destroyed in reverse
  // order, so the fixture also lets go of its connection before the world goes.
  TestWorld world;
  std::shared_ptr<MySqlDb> db = world.Connect();
};

// --- GetSpell ----------------------------------------------------------------------------

TEST_F(SpellRowsTest, GetSpellReadsEveryFieldAndNullDescriptionsAsEmptyText) {
  auto spell = db->GetSpell(133);
  ASSERT_TRUE(spell) << spell.error().Message();
  EXPECT_EQ(*spell, Fireball());

  // A text longer than the first read buffer, with characters of up to four bytes.
  std::string longText;
  // Gives 4090 bytes: 18 in each of the 200 rounds besides the number, plus 490 digits. The text
  // has no quote character, so it can stand in the SQL literal as it is.
  for (int i = 0; i < 200; ++i) longText += fmt::format("Hurls {} Ærø 𝔘 ", i);
  world.Sql(fmt::format("UPDATE spell_dbc SET Description_Lang_enUS = '{}', "
                        "AuraDescription_Lang_enUS = '' WHERE ID = 133",
                        longText));
  // AuraDescription stays empty in the expected value: the '' stored now must read the same as the
  // NULL before it.
  DbSpell described = Fireball();
  described.Description = longText;
  spell = db->GetSpell(133);
  ASSERT_TRUE(spell) << spell.error().Message();
  EXPECT_EQ(*spell, described);
}

TEST_F(SpellRowsTest, GetSpellFailsOnAMissingRowOrANullInAColumnThatIsNotOptional) {
  struct Case {
    const char* change;
    int64_t id;
    const char* error;
  };
  // The cases run in order on the same row and their changes add up. The last one has to give the
  // name a value again, or the NULL left by the case before it would be reported first. Column
  // indexes in the messages count from 0, so ProcChance, the fifth column selected, is 4.
  const Case cases[] = {
      {"SELECT 1", 999, "failed to get spell: sql: no rows in result set"},
      {"SELECT 1", -133, "failed to get spell: sql: no rows in result set"},
      {"UPDATE spell_dbc SET name_lang_enUS = NULL", 133,
       "failed to get spell: sql: Scan error on column index 1, name \"Name_Lang_enUS\": "
       "converting NULL to string is unsupported"},
      {"ALTER TABLE spell_dbc MODIFY ProcChance INT NULL; "
       "UPDATE spell_dbc SET ProcChance = NULL, name_lang_enUS = 'Fireball'",
       133,
       "failed to get spell: sql: Scan error on column index 4, name \"ProcChance\": converting "
       "NULL to int is unsupported"},
  };
  for (const Case& c : cases) {
    world.Sql(c.change);
    auto spell = db->GetSpell(c.id);
    ASSERT_FALSE(spell) << c.error;
    EXPECT_EQ(spell.error().Message(), c.error);
    EXPECT_EQ(spell.error().Cause(), nullptr) << "the client's message is only quoted";
  }
}

TEST_F(SpellRowsTest, GetSpellOfIdZeroSendsNothing) {
  SentCounter counter(*db);
  auto refused = db->GetSpell(0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "id cannot be 0");
  EXPECT_EQ(counter.Sent(), 0);
  // Shows that the counter does notice a real read; without this, a counter stuck at 0 would pass
  // the check above.
  ASSERT_TRUE(db->GetSpell(133));
  EXPECT_GT(counter.Sent(), 0);
}

// The text of the statement that `read` sends, as the server shows it while the statement waits
// for `table`, which the administrative connection holds locked meanwhile.
std::string TextOfBlockedRead(const TestWorld& world, MySqlDb& db, const std::string& table,
                              const std::function<void()>& read) {
  // The lock has to be held before the reader starts, or the read could finish without ever
  // waiting. This connection can still query information_schema while it holds the lock.
  world.Sql("LOCK TABLES " + table + " WRITE");
  std::thread reader(read);
  // The connection's server-side ID picks out the reader's entry in the process list. The filter
  // on the state skips the moments before the statement has reached the lock.
  const std::string query = fmt::format(
      "SELECT INFO FROM information_schema.PROCESSLIST WHERE ID = {} AND STATE LIKE 'Waiting%'",
      mysql_thread_id(db.Connection()));
  std::optional<std::string> text;
  // Polls for at least 30 seconds (3000 pauses of 10 ms) before giving up, so a read that never
  // blocks fails the test instead of hanging it.
  for (int attempt = 0; attempt < 3000 && !text; ++attempt) {
    const auto rows = world.Query(query);
    if (!rows.empty() && rows[0][0]) {
      text = rows[0][0];
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The unlock must come before the join: the reader cannot finish while the table is locked.
  // Nothing above may return early, since destroying a thread that was not joined ends the
  // program; hence the check on `text` waits until after the join.
  world.Sql("UNLOCK TABLES");
  reader.join();
  EXPECT_TRUE(text) << "the read never waited for " << table;
  return text.value_or("");
}

// For a text without a line break, rfind gives npos and adding 1 wraps to 0, so the whole text is
// returned.
std::string LastLine(const std::string& text) { return text.substr(text.rfind('\n') + 1); }

TEST_F(SpellRowsTest, ReadStatementsNameTheirTableAndKeyAsTheServerReceivesThem) {
  const std::string spell133 = TextOfBlockedRead(world, *db, "spell_dbc", [&] {
    EXPECT_TRUE(db->GetSpell(133));
  });
  EXPECT_TRUE(spell133.starts_with("SELECT \n\tID,\n    Name_Lang_enUS,\n"
                                   "    COALESCE(Description_Lang_enUS, '') as "
                                   "Description_Lang_enUS,\n"
                                   "    COALESCE(AuraDescription_Lang_enUS, '') as "
                                   "AuraDescription_Lang_enUS,\n    ProcChance,\n"))
      << spell133;
  EXPECT_NE(spell133.find("\n    EffectBonusMultiplier_3\t\n"), std::string::npos) << spell133;
  // The ID travels as a parameter, so the statement itself shows only a question mark; the
  // trailing SQL comment makes the value visible in the process list.
  EXPECT_EQ(LastLine(spell133), "\t FROM `spell_dbc` WHERE ID = ? -- 133");
  const std::string negative = TextOfBlockedRead(world, *db, "spell_dbc", [&] {
    EXPECT_FALSE(db->GetSpell(-7));
  });
  EXPECT_EQ(LastLine(negative), "\t FROM `spell_dbc` WHERE ID = ? -- -7");

  world.Sql("INSERT INTO item_template (entry, name) VALUES (100, 'x')");
  const std::string item = TextOfBlockedRead(world, *db, "item_template", [&] {
    EXPECT_TRUE(db->GetItem(100));
  });
  // Compared whole: unlike the spell statement, this one carries no comment with the key.
  EXPECT_EQ(item, "SELECT " + db::mysql::GetItemFields("") + " FROM item_template WHERE entry = ?");
}

// --- CopySpell ---------------------------------------------------------------------------

TEST_F(SpellRowsTest, CopySpellMovesTheWholeRowUnderTheNewId) {
  Row expected = WholeRow("spell_dbc", 133);
  // ID is the first column of the table, and the only one in which the copy may differ from its
  // source.
  expected[0] = "3000133";
  // Counts the UPDATE statements of the tested session. Exactly one is expected, for giving the
  // row its new ID; the test for unusable IDs expects none.
  const int64_t updatesBefore = SessionStatus(*db, "Com_update");
  const auto messages = Logged([&] {
    auto copied = db->CopySpell("spell_dbc", "spells_new_vendor", 133, 3'000'133);
    EXPECT_TRUE(copied) << copied.error().Message();
  });
  EXPECT_EQ(messages, (std::vector<std::string>{"Successfully copied spell 133 to spells_new_vendor",
                                                "  with new ID: 3000133"}));
  EXPECT_EQ(SessionStatus(*db, "Com_update") - updatesBefore, 1);
  EXPECT_EQ(WholeRow("spells_new_vendor", 3'000'133), expected);
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor"), "1");
}

TEST_F(SpellRowsTest, CopySpellOntoAnExistingIdFailsWithoutLeavingTemporaryTables) {
  Logged([&] { ASSERT_TRUE(db->CopySpell("spell_dbc", "spells_new_vendor", 133, 3'000'133)); });
  // Makes source and first copy differ, so that a failed copy which still overwrote the row would
  // be seen.
  world.Sql("UPDATE spell_dbc SET name_lang_enUS = 'Changed since'");
  const Row firstCopy = WholeRow("spells_new_vendor", 3'000'133);
  const int64_t memoryBefore = SessionStatus(*db, "Memory_used");
  // Repeating the failure lets a small leak add up: the limit below allows less than 1,000 bytes a
  // round on average.
  for (int round = 0; round < 10; ++round) {
    const auto messages = Logged([&] {
      auto copied = db->CopySpell("spell_dbc", "spells_new_vendor", 133, 3'000'133);
      ASSERT_FALSE(copied);
      EXPECT_EQ(copied.error().Message(),
                "failed to copy spell from temporary table to destination: Error 1062 (23000): "
                "Duplicate entry '3000133' for key 'PRIMARY'");
    });
    EXPECT_EQ(messages, std::vector<std::string>{});
  }
  // Ten leaked temporary tables, each holding a row, would keep far more than this.
  EXPECT_LT(SessionStatus(*db, "Memory_used") - memoryBefore, 10'000);
  EXPECT_EQ(WholeRow("spells_new_vendor", 3'000'133), firstCopy);

  // The upsert that follows in a run still reaches the existing row.
  DbSpell rescaled = Fireball();
  rescaled.ID = 3'000'133;
  rescaled.Name = "Fireball 450";
  ASSERT_TRUE(db->WriteSpell("spells_new_vendor", rescaled));
  EXPECT_EQ(world.Value("SELECT name_lang_enUS FROM spells_new_vendor WHERE ID = 3000133"),
            "Fireball 450");
}

TEST_F(SpellRowsTest, CopySpellKeepsTheOldIdWhenTheNewOneIsNotUsable) {
  const Row expected = WholeRow("spell_dbc", 133);
  // Zero, a negative ID and the source's own ID all mean that the row is copied under its old ID,
  // with no UPDATE sent and no line about a new ID.
  for (const int64_t newId : {int64_t{0}, int64_t{-3'000'133}, int64_t{133}}) {
    // Each round stores its copy under 133, so a row left from the round before would make the
    // next copy fail as a duplicate.
    world.Sql("DELETE FROM spells_new_vendor");
    const int64_t updatesBefore = SessionStatus(*db, "Com_update");
    const auto messages = Logged([&] {
      auto copied = db->CopySpell("spell_dbc", "spells_new_vendor", 133, newId);
      EXPECT_TRUE(copied) << newId << ": " << copied.error().Message();
    });
    EXPECT_EQ(messages, std::vector<std::string>{"Successfully copied spell 133 to spells_new_vendor"})
        << newId;
    EXPECT_EQ(SessionStatus(*db, "Com_update"), updatesBefore) << newId;
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor"), "1") << newId;
    EXPECT_EQ(WholeRow("spells_new_vendor", 133), expected) << newId;
  }
}

// Success does not prove that a row was copied: selecting no rows is not an error, and the log
// lines are the same as for a real copy.
TEST_F(SpellRowsTest, CopySpellOfAMissingRowSucceedsAndCopiesNothing) {
  const auto messages = Logged([&] {
    auto copied = db->CopySpell("spell_dbc", "spells_new_vendor", 999, 3'000'999);
    EXPECT_TRUE(copied) << copied.error().Message();
  });
  EXPECT_EQ(messages, (std::vector<std::string>{"Successfully copied spell 999 to spells_new_vendor",
                                                "  with new ID: 3000999"}));
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor"), "0");
}

// --- WriteSpell --------------------------------------------------------------------------

TEST_F(SpellRowsTest, WriteSpellOnAnExistingIdChangesTheTwentyThreeColumnsOnly) {
  const DbSpell changed = DistinctSpell(133);
  auto written = db->WriteSpell("spell_dbc", changed);
  ASSERT_TRUE(written) << written.error().Message();
  auto read = db->GetSpell(133);
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(*read, changed);
  // These are the values from kFireballSql, in columns the upsert does not name.
  EXPECT_EQ(world.Value("SELECT CONCAT_WS('|', Category, ManaCost, SchoolMask) FROM spell_dbc"),
            "7|50|4");
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spell_dbc"), "1");
}

TEST_F(SpellRowsTest, WriteSpellInsertsANewIdWithDefaultsForTheOtherColumns) {
  const DbSpell fresh = DistinctSpell(777);
  auto written = db->WriteSpell("spell_dbc", fresh);
  ASSERT_TRUE(written) << written.error().Message();
  auto read = db->GetSpell(777);
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(*read, fresh);
  EXPECT_EQ(world.Value("SELECT CONCAT_WS('|', Category, ManaCost, SchoolMask) FROM spell_dbc "
                        "WHERE ID = 777"),
            "0|0|1");
  auto untouched = db->GetSpell(133);
  ASSERT_TRUE(untouched);
  EXPECT_EQ(*untouched, Fireball());
}

TEST_F(SpellRowsTest, WriteSpellLogsTheWholeFailedStatement) {
  // The logged text is compared exactly, so the tabs and line breaks count too, including the tab
  // after the last column.
  const std::string insertList =
      "\n"
      "\tID,\n"
      "    Name_Lang_enUS,\n"
      "    Description_Lang_enUS,\n"
      "    AuraDescription_Lang_enUS,\n"
      "    ProcChance,\n"
      "    SpellLevel,\n"
      "    Effect_1,\n"
      "    Effect_2,\n"
      "    Effect_3,\n"
      "    EffectDieSides_1,\n"
      "    EffectDieSides_2,\n"
      "    EffectDieSides_3,\n"
      "    EffectRealPointsPerLevel_1,\n"
      "    EffectRealPointsPerLevel_2,\n"
      "    EffectRealPointsPerLevel_3,\n"
      "    EffectBasePoints_1,\n"
      "    EffectBasePoints_2,\n"
      "    EffectBasePoints_3,\n"
      "    EffectAura_1,\n"
      "    EffectAura_2,\n"
      "    EffectAura_3,\n"
      "    EffectBonusMultiplier_1,\n"
      "    EffectBonusMultiplier_2,\n"
      "    EffectBonusMultiplier_3\t\n"
      "\t";
  // ID is missing here because it is the key that finds the existing row; the other 23 columns are
  // overwritten.
  const std::string updateList =
      "Name_Lang_enUS = VALUES(Name_Lang_enUS), "
      "Description_Lang_enUS = VALUES(Description_Lang_enUS), "
      "AuraDescription_Lang_enUS = VALUES(AuraDescription_Lang_enUS), "
      "ProcChance = VALUES(ProcChance), SpellLevel = VALUES(SpellLevel), "
      "Effect_1 = VALUES(Effect_1), Effect_2 = VALUES(Effect_2), Effect_3 = VALUES(Effect_3), "
      "EffectDieSides_1 = VALUES(EffectDieSides_1), EffectDieSides_2 = VALUES(EffectDieSides_2), "
      "EffectDieSides_3 = VALUES(EffectDieSides_3), "
      "EffectRealPointsPerLevel_1 = VALUES(EffectRealPointsPerLevel_1), "
      "EffectRealPointsPerLevel_2 = VALUES(EffectRealPointsPerLevel_2), "
      "EffectRealPointsPerLevel_3 = VALUES(EffectRealPointsPerLevel_3), "
      "EffectBasePoints_1 = VALUES(EffectBasePoints_1), "
      "EffectBasePoints_2 = VALUES(EffectBasePoints_2), "
      "EffectBasePoints_3 = VALUES(EffectBasePoints_3), "
      "EffectAura_1 = VALUES(EffectAura_1), EffectAura_2 = VALUES(EffectAura_2), "
      "EffectAura_3 = VALUES(EffectAura_3), "
      "EffectBonusMultiplier_1 = VALUES(EffectBonusMultiplier_1), "
      "EffectBonusMultiplier_2 = VALUES(EffectBonusMultiplier_2), "
      "EffectBonusMultiplier_3 = VALUES(EffectBonusMultiplier_3)";
  // One marker for each of the 23 updated columns and one for ID. The log therefore shows the
  // statement's shape but not the values.
  const std::vector<std::string> markers(24, "?");
  const std::string statement =
      fmt::format("INSERT INTO no_such_spells ({}) VALUES ({}) ON DUPLICATE KEY UPDATE {}",
                  insertList, fmt::join(markers, ", "), updateList);
  const auto messages = Logged([&] {
    auto written = db->WriteSpell("no_such_spells", Fireball());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().Message(),
              fmt::format("failed to insert spell into no_such_spells: Error 1146 (42S02): Table "
                          "'{}.no_such_spells' doesn't exist",
                          world.Name()));
    // Unlike the read errors of GetSpell, a failed write keeps the server's error as its cause, so
    // callers can inspect it.
    ASSERT_NE(written.error().Cause(), nullptr);
    EXPECT_TRUE(written.error().Cause()->Message().starts_with("Error 1146 (42S02): "));
  });
  EXPECT_EQ(messages, std::vector<std::string>{"Failed to run sql query: " + statement});
}

}  // namespace
}  // namespace valdrith::testing
