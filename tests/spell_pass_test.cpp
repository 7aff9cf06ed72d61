// The spell pass of the built tool: the spells of each new item copied under their ID plus
// 3,000,000 with every column, rescaled there, and the stored item pointing at the copies.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// The source spell's row as its rescaled copy should hold it.
RowByColumn ExpectedCopy(const TestWorld& world, int id, const std::string& basePoints1,
                         const std::string& name) {
  RowByColumn row = world.RowOf("spell_dbc", "ID = " + std::to_string(id));
  row["ID"] = std::to_string(id + 3'000'000);
  row["EffectBasePoints_1"] = basePoints1;
  row["name_lang_enUS"] = name;
  // The descriptions are read as empty text where they are NULL, and written back so.
  if (!row["Description_Lang_enUS"]) row["Description_Lang_enUS"] = "";
  if (!row["AuraDescription_Lang_enUS"]) row["AuraDescription_Lang_enUS"] = "";
  return row;
}

std::vector<std::string> CopiedLines(int id) {
  return {"Successfully copied spell " + std::to_string(id) + " to spells_new_vendor",
          "  with new ID: " + std::to_string(id + 3'000'000)};
}

// Two spells: 101 with plain effects, 102 dealing direct damage. Each carries values in the
// columns the tool does not model (Category, ManaCost, SchoolMask).
struct SpellPass : ::testing::Test {
  void SetUp() override {
    world.Sql(
        "INSERT INTO spell_dbc (ID, Category, SpellLevel, ProcChance, Effect_1, EffectDieSides_1, "
        "EffectRealPointsPerLevel_1, EffectBasePoints_1, EffectBasePoints_2, ManaCost, "
        "EffectAura_1, EffectBonusMultiplier_1, name_lang_enUS, Description_Lang_enUS, "
        "AuraDescription_Lang_enUS, SchoolMask) VALUES "
        "(101, 7, 20, 0, 0, 1, 2, 99, 0, 55, 0, 3, 'Restores 100 health and 1000 mana', "
        "'A test', NULL, 4),"
        "(102, 8, 30, 0, 2, 1, 0, 99, 0, 66, 0, 1, 'Deals 100 damage', 'Hits', 'Burns', 32),"
        // a spell without a name cannot be read
        "(103, 0, 0, 0, 0, 0, 0, 99, 0, 0, 0, 0, NULL, NULL, NULL, 1)");
  }
  // Stores the source items; the source tables are complete from here on.
  void Items(const std::string& values) {
    world.Sql("INSERT INTO item_template (entry, name, displayid, Quality, itemlevel, spellid_1, "
              "spellid_2, spellid_3) VALUES " + values);
    before = world.SourceChecksums();
  }
  ToolRun Run(const std::string& list) { return RunOnList(world, dir, list); }
  std::vector<Row> Slots(const std::string& entry) const {
    return world.Query("SELECT spellid_1, spellid_2, spellid_3 FROM item_template_new_vendor "
                       "WHERE entry = " + entry);
  }
  int64_t CopiedSpells() const {
    return std::stoll(world.Value("SELECT COUNT(*) FROM spells_new_vendor").value_or("-1"));
  }
  TestWorld world;
  std::string before;
  const std::string dir = MakeWorkDir();
};

// From item level 200 to 264 at quality 4 and tier 1: (99 × 1.32) × 1.1 = 143.748, and the
// direct damage effect multiplies that by 0.1 × 264 × 0.005 + 2.5 = 2.632, giving 378.
TEST_F(SpellPass, CopiesRescalesAndRepointsEachSpell) {
  Items("(10, 'Wand', 1, 4, 200, 101, 0, 102)");
  const ToolRun run = Run("entry,name,ItemLevel\n2000010,Wand of Testing,264\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  std::vector<std::string> expected = CopiedLines(101);
  for (const auto& line : CopiedLines(102)) expected.push_back(line);
  expected.push_back("Successfully wrote item 2000010 - Wand of Testing to database");
  EXPECT_EQ(run.messages, expected);

  // Only whole numbers are rewritten: the 1000 keeps its digits.
  EXPECT_EQ(world.RowOf("spells_new_vendor", "ID = 3000101"),
            ExpectedCopy(world, 101, "143", "Restores 144 health and 1000 mana"));
  EXPECT_EQ(world.RowOf("spells_new_vendor", "ID = 3000102"),
            ExpectedCopy(world, 102, "378", "Deals 379 damage"));
  EXPECT_EQ(CopiedSpells(), 2);
  EXPECT_EQ(Slots("2000010"), (std::vector<Row>{{"3000101", "0", "3000102"}}));
  EXPECT_EQ(world.SourceChecksums(), before);
}

// The second item's copy fails on the existing new ID; its rescaled values (from item level
// 100: (99 × 2.64) × 1.1 = 287.496) replace the first item's, and both items point at the copy.
// The second item names the spell in two slots: one repoint changes both.
TEST_F(SpellPass, ItemsSharingASpellShareOneCopy) {
  Items("(20, 'Wand', 1, 4, 200, 101, 0, 0), (21, 'Staff', 1, 4, 100, 0, 101, 101)");
  const ToolRun run = Run("entry,name,ItemLevel\n2000020,Wand of Testing,264\n"
                          "2000021,Staff of Testing,264\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  std::vector<std::string> expected = CopiedLines(101);
  expected.push_back("Successfully wrote item 2000020 - Wand of Testing to database");
  expected.push_back("Successfully wrote item 2000021 - Staff of Testing to database");
  EXPECT_EQ(run.messages, expected);

  EXPECT_EQ(world.RowOf("spells_new_vendor", "ID = 3000101"),
            ExpectedCopy(world, 101, "287", "Restores 288 health and 1000 mana"));
  EXPECT_EQ(CopiedSpells(), 1);
  EXPECT_EQ(Slots("2000020"), (std::vector<Row>{{"3000101", "0", "0"}}));
  EXPECT_EQ(Slots("2000021"), (std::vector<Row>{{"0", "3000101", "3000101"}}));
  EXPECT_EQ(world.SourceChecksums(), before);
}

// On a second run every copy fails on its existing ID, yet the values are upserted again: the
// changed base points and name arrive, while the unmodelled Category keeps the first copy's.
TEST_F(SpellPass, ASecondRunUpsertsOverTheExistingCopies) {
  Items("(10, 'Wand', 1, 4, 200, 101, 0, 102)");
  const std::string list = "entry,name,ItemLevel\n2000010,Wand of Testing,264\n";
  const ToolRun first = Run(list);
  ASSERT_EQ(first.exitCode, 0) << first.standardError;
  const RowByColumn damage = world.RowOf("spells_new_vendor", "ID = 3000102");

  world.Sql("UPDATE spell_dbc SET EffectBasePoints_1 = 49, Category = 9, "
            "name_lang_enUS = 'Restores 50 health' WHERE ID = 101");
  const std::string changed = world.SourceChecksums();
  const ToolRun second = Run(list);
  EXPECT_EQ(second.exitCode, 0) << second.standardError;
  // A failed copy logs nothing of its own.
  EXPECT_EQ(second.messages, std::vector<std::string>{
                                 "Successfully wrote item 2000010 - Wand of Testing to database"});

  RowByColumn restores = ExpectedCopy(world, 101, "71", "Restores 72 health");  // 49 × 1.32 × 1.1
  restores["Category"] = "7";
  EXPECT_EQ(world.RowOf("spells_new_vendor", "ID = 3000101"), restores);
  EXPECT_EQ(world.RowOf("spells_new_vendor", "ID = 3000102"), damage);
  EXPECT_EQ(CopiedSpells(), 2);
  EXPECT_EQ(Slots("2000010"), (std::vector<Row>{{"3000101", "0", "3000102"}}));
  EXPECT_EQ(world.SourceChecksums(), changed);
}

// A slot naming a spell that cannot be read is logged and keeps its ID; the other slot is still
// copied, here rescaled at the listed quality 5: (99 × 1.32) × (1.2 × 1.1) = 172.4976.
TEST_F(SpellPass, AnUnreadableSpellKeepsItsSlotAndTheItemIsStored) {
  Items("(30, 'Orb', 1, 4, 200, 999, 101, 103)");
  const ToolRun run = Run("entry,name,ItemLevel,Quality\n2000030,Orb of Testing,264,5\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  std::vector<std::string> expected = {
      "failed to get the spell: 999 error: failed to get spell: sql: no rows in result set",
      "failed to get the spell: 103 error: failed to get spell: sql: Scan error on column index "
      "1, name \"Name_Lang_enUS\": converting NULL to string is unsupported"};
  for (const auto& line : CopiedLines(101)) expected.push_back(line);
  expected.push_back("Successfully wrote item 2000030 - Orb of Testing to database");
  EXPECT_EQ(run.messages, expected);

  EXPECT_EQ(world.RowOf("spells_new_vendor", "ID = 3000101"),
            ExpectedCopy(world, 101, "172", "Restores 173 health and 1000 mana"));
  EXPECT_EQ(CopiedSpells(), 1);
  EXPECT_EQ(Slots("2000030"), (std::vector<Row>{{"999", "3000101", "103"}}));
  EXPECT_EQ(world.SourceChecksums(), before);
}

// The run's tier reaches both the stat values and the spells; a tier outside 1 to 5 counts as 1.0.
TEST_F(SpellPass, TheRunsTierScalesStatsAndSpells) {
  Items("(10, 'Wand', 1, 4, 200, 101, 0, 0)");
  world.Sql("UPDATE item_template SET stat_type1 = 7, stat_value1 = 20 WHERE entry = 10");
  struct Case {
    std::string tier;
    std::string statValue;   // 20 × tier modifier × 1.5
    std::string basePoints;  // (99 × 1.32) × tier modifier
  };
  const Case cases[] = {{"3", "36", "156"}, {"0", "30", "130"}, {"-2", "30", "130"},
                        {"6", "30", "130"}};
  WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n2000010,Wand of Testing,264\n");
  for (const Case& c : cases) {
    world.Sql("DELETE FROM spells_new_vendor");
    const ToolRun run =
        RunTool({"-filename", "items.csv", "-tier", c.tier}, world.ToolEnvironment(), dir);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(world.Value("SELECT stat_value1 FROM item_template_new_vendor"), c.statValue)
        << "tier " << c.tier;
    EXPECT_EQ(world.Value("SELECT EffectBasePoints_1 FROM spells_new_vendor"), c.basePoints)
        << "tier " << c.tier;
  }
}

// The spells are written before the item is copied; when the item copy fails they are rolled
// back with it, and their copy lines are followed by the line that says so.
TEST_F(SpellPass, SpellsGoWhenTheItemCopyFails) {
  Items("(10, 'Wand', 1, 4, 200, 101, 0, 102)");
  world.Sql("DROP TABLE item_template_new_vendor");
  const ToolRun run = Run("entry,name,ItemLevel\n2000010,Wand of Testing,264\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  std::vector<std::string> expected = CopiedLines(101);
  for (const auto& line : CopiedLines(102)) expected.push_back(line);
  expected.push_back("Failed to copy item 10: failed to copy item from temporary table to "
                     "destination: Error 1146 (42S02): Table '" + world.Name() +
                     ".item_template_new_vendor' doesn't exist");
  expected.push_back("Rolled back item 2000010 - Wand of Testing: nothing of it is stored");
  EXPECT_EQ(run.messages, expected);
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor"), "0");
}

// A spell is rescaled from the stored item's level to the new item's level and quality; when
// one of them is unknown the item is given up whole, before any spell is copied.
TEST_F(SpellPass, AnItemWithoutTheLevelsOrQualityToScaleItsSpellsIsNotStored) {
  struct Case {
    const char* source;
    const char* list;
    const char* missing;
  };
  const Case cases[] = {
      {"(10, 'Wand', 1, 4, NULL, 101, 0, 0)", "entry,name,ItemLevel\n2000010,Wand,264\n",
       "the stored original item's ItemLevel"},
      {"(10, 'Wand', 1, 4, 200, 101, 0, 0)", "entry,name\n2000010,Wand\n", ""},
      {"(10, 'Wand', 1, NULL, 200, 101, 0, 0)", "entry,name,ItemLevel\n2000010,Wand,264\n",
       "the new item's Quality"},
  };
  for (const Case& c : cases) {
    world.Sql("DELETE FROM item_template; DELETE FROM spells_new_vendor; "
              "DELETE FROM item_template_new_vendor");
    Items(c.source);
    const ToolRun run = Run(c.list);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    if (*c.missing == 0) {  // the merged item keeps the stored level: a complete item
      EXPECT_EQ(CopiedSpells(), 1) << run.standardError;
      continue;
    }
    ASSERT_FALSE(run.messages.empty());
    EXPECT_EQ(run.messages.back(),
              std::string("Cannot scale spells for item 2000010 - Wand: ") + c.missing +
                  " is not set");
    EXPECT_EQ(CopiedSpells(), 0);
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
  }
}

}  // namespace
}  // namespace valdrith::testing
