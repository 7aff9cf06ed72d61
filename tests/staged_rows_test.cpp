// Reading back item and spell rows from a named table, one key or many at a time, against the
// throwaway server.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// Each test starts from the same four rows: item 7 and spell 133 in the source tables, and copies
// under 2000007 and 3000133 in the staged ones. The copies are made with SELECT * and then
// changed, so the fields that an UPDATE does not name still equal the source. The order of the
// statements matters, since each copy needs its source row to be there first.
struct StagedRows : ::testing::Test {
  void SetUp() override {
    world.Sql(
        "INSERT INTO item_template (entry, name, displayid, class, subclass, Quality, itemlevel, "
        "armor, dmg_min1, dmg_max1, delay, stat_type1, stat_value1, spellid_1, socketBonus) VALUES "
        "(7, 'Cap', 3, 2, 4, 3, 10, 0, 12.5, 20, 2600, 4, 30, 133, NULL);"
        "INSERT INTO item_template_new_vendor SELECT * FROM item_template;"
        "UPDATE item_template_new_vendor SET entry = 2000007, name = 'Cap <2>', "
        "  stat_value1 = 51, spellid_1 = 3000133;"
        "INSERT INTO spell_dbc SET ID = 133, name_lang_enUS = 'Fireball 299', "
        "  Description_Lang_enUS = NULL, EffectBasePoints_1 = 299;"
        "INSERT INTO spells_new_vendor SELECT * FROM spell_dbc;"
        "UPDATE spells_new_vendor SET ID = 3000133, name_lang_enUS = NULL, EffectBasePoints_1 = "
        "401");
    db = world.Connect();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use db
    // without checking it.
    ASSERT_NE(db, nullptr);
  }

  // Members are destroyed in reverse order, so db lets go of its connection before world is torn
  // down.
  TestWorld world;
  std::shared_ptr<db::mysql::MySqlDb> db;
};

// FindItem and FindSpell answer in two layers: the outer one holds an error or a result, the inner
// one a record or nothing. Hence the double dereference, where GetItem and GetSpell need a single
// one.
TEST_F(StagedRows, ReadTheRowUnderItsKeyAsTheSourceReadsDo) {
  auto source = db->FindItem("item_template", 7);
  auto stored = db->GetItem(7);
  // The message comes from whichever read failed, the source read first if both did.
  ASSERT_TRUE(source && stored) << (source ? stored.error() : source.error()).Message();
  ASSERT_TRUE(source->has_value());
  EXPECT_EQ(**source, *stored);
  EXPECT_EQ((*source)->SocketBonus, std::nullopt);

  auto staged = db->FindItem("item_template_new_vendor", 2000007);
  ASSERT_TRUE(staged && staged->has_value());
  EXPECT_EQ((*staged)->Name, "Cap <2>");
  EXPECT_EQ((*staged)->StatValue1, 51);
  // 12.5 has an exact binary form, so a FLOAT column returns it unchanged and an exact comparison
  // holds.
  EXPECT_EQ((*staged)->MinDmg1, 12.5);
  EXPECT_EQ((*staged)->SpellId1, 3000133);

  auto spell = db->FindSpell("spell_dbc", 133);
  auto storedSpell = db->GetSpell(133);
  ASSERT_TRUE(spell && spell->has_value() && storedSpell);
  EXPECT_EQ(**spell, *storedSpell);
  // A staged spell without a name still reads, with an empty one.
  auto stagedSpell = db->FindSpell("spells_new_vendor", 3000133);
  ASSERT_TRUE(stagedSpell && stagedSpell->has_value()) << stagedSpell.error().Message();
  EXPECT_EQ((*stagedSpell)->Name, "");
  EXPECT_EQ((*stagedSpell)->EffectBasePoints1, 401);
}

TEST_F(StagedRows, AKeyWithoutARowGivesNoRecordAndAFailedReadItsError) {
  for (const int64_t entry : {int64_t{0}, int64_t{8}, int64_t{-2000000}}) {
    auto item = db->FindItem("item_template_new_vendor", entry);
    ASSERT_TRUE(item) << item.error().Message();
    EXPECT_FALSE(item->has_value()) << entry;
  }
  // Spell 133 exists in spell_dbc, but its staged copy was renumbered to 3000133, so a hit here
  // would mean the wrong table was read.
  auto spell = db->FindSpell("spells_new_vendor", 133);
  ASSERT_TRUE(spell) << spell.error().Message();
  EXPECT_FALSE(spell->has_value());

  // 1146 with state 42S02 is the server's error for an unknown table, which must not pass for a
  // missing row.
  auto missingTable = db->FindItem("no_such_table", 7);
  ASSERT_FALSE(missingTable);
  EXPECT_TRUE(missingTable.error().Message().starts_with("Error 1146 (42S02)"))
      << missingTable.error().Message();
}

TEST_F(StagedRows, PrepareEachTablesReadOnceAndSendOneExecutionPerRead) {
  // The counters are per session, so they are read through the same db that does the reads.
  const int64_t preparedBefore = SessionStatus(*db, "Com_stmt_prepare");
  const int64_t executedBefore = SessionStatus(*db, "Com_stmt_execute");
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(db->FindItem("item_template", 7));
    ASSERT_TRUE(db->FindItem("item_template_new_vendor", 2000007));
    ASSERT_TRUE(db->FindSpell("spell_dbc", 133));
    ASSERT_TRUE(db->FindSpell("spells_new_vendor", 3000133));
  }
  // Four tables give four prepares however many rounds run; preparing on each read would give 12.
  // Executions are 3 rounds of 4 reads.
  EXPECT_EQ(SessionStatus(*db, "Com_stmt_prepare") - preparedBefore, 4);
  EXPECT_EQ(SessionStatus(*db, "Com_stmt_execute") - executedBefore, 12);
}

TEST_F(StagedRows, ManyKeysReadTogetherGiveEachRowExactlyInAStatementPer500Keys) {
  // 1,203 staged items whose damage a FLOAT keeps to more digits than the text protocol sends.
  world.Sql(
      "INSERT INTO item_template_new_vendor (entry, name, class, dmg_min1, spellid_1) "
      "SELECT 2000000 + seq, CONCAT('Item ', seq), 2, seq + 0.123456789, 3000133 "
      "FROM seq_100_to_1302");
  // With the 1,203 keys added below this makes 1,206, sent as 500, 500 and 206.
  std::vector<int64_t> keys{2000007, 1, 2999999};  // one stored before, two without a row
  for (int64_t seq = 100; seq <= 1302; ++seq) keys.push_back(2000000 + seq);
  const auto [executed, prepared] = std::pair(SessionStatus(*db, "Com_stmt_execute"),
                                              SessionStatus(*db, "Com_stmt_prepare"));
  auto items = db->FindItems("item_template_new_vendor", keys);
  ASSERT_TRUE(items) << items.error().Message();
  EXPECT_EQ(SessionStatus(*db, "Com_stmt_execute") - executed, 3);  // 1,206 keys
  // The short last batch of 206 keys must not cost a second prepare.
  EXPECT_EQ(SessionStatus(*db, "Com_stmt_prepare") - prepared, 1);
  // The 1,203 new rows and 2000007; keys without a row are left out and cause no error.
  ASSERT_EQ(items->size(), 1204u);
  std::vector<int64_t> entries;
  for (const db::mysql::DbItem& item : *items) {
    entries.push_back(item.Entry);
    // These single reads execute statements too, so they have to come after the counters are
    // compared.
    auto alone = db->FindItem("item_template_new_vendor", item.Entry);
    ASSERT_TRUE(alone && alone->has_value()) << item.Entry;
    EXPECT_EQ(item, **alone) << item.Entry;
  }
  // adjacent_find sees only equal neighbours, so the entries are sorted first; no row may come
  // back twice.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(std::adjacent_find(entries.begin(), entries.end()), entries.end());
  // Looked up by key because the test assumes no order in the result. Near 1302 a FLOAT moves in
  // steps of 1/8192, so the row holds 1302.1234130859375.
  const auto last = std::find_if(items->begin(), items->end(),
                                 [](const db::mysql::DbItem& item) { return item.Entry == 2001302; });
  ASSERT_NE(last, items->end());
  // The FLOAT's own value, not the six digits "1302.12" of the text protocol.
  EXPECT_EQ(last->MinDmg1, static_cast<double>(1302.123456789f));

  // Each table has exactly one of these ids, and 7 is in neither.
  const std::vector<int64_t> ids{133, 3000133, 7};
  auto source = db->FindSpells("spell_dbc", ids);
  auto staged = db->FindSpells("spells_new_vendor", ids);
  ASSERT_TRUE(source && staged);
  ASSERT_EQ(source->size(), 1u);
  EXPECT_EQ(source->front(), *db->GetSpell(133));
  ASSERT_EQ(staged->size(), 1u);
  EXPECT_EQ(staged->front().Name, "");  // NULL, as FindSpell reads it
  EXPECT_EQ(staged->front().EffectBasePoints1, 401);

  EXPECT_EQ(db->FindItems("item_template", {})->size(), 0u);
  // The keys span several batches, yet the caller gets one error and no partial list.
  auto missingTable = db->FindItems("no_such_table", keys);
  ASSERT_FALSE(missingTable);
  EXPECT_TRUE(missingTable.error().Message().starts_with("Error 1146 (42S02)"))
      << missingTable.error().Message();
}

}  // namespace
}  // namespace valdrith::testing
