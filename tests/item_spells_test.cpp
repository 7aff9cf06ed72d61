// The item's spell list read from the throwaway world-database server, and the slot updates
// that drop it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/items/item.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using items::Item;
using spells::Spell;

// ID, name and slot of each spell, in list order.
std::vector<std::string> Summary(const std::vector<Spell>& spells) {
  std::vector<std::string> lines;
  for (const Spell& spell : spells) {
    // The suffix appears only when Scaled is set, so an expected line without it also checks that
    // a loaded spell is not marked as scaled.
    lines.push_back(fmt::format("{} {} slot {}{}", spell.ID, spell.Name, spell.ItemSpellSlot,
                                spell.Scaled ? " scaled" : ""));
  }
  return lines;
}

// Spells is left untouched here, so GetSpells has to go by the slots unless a test fills the list
// itself.
Item WithSlots(std::optional<int64_t> slot1, std::optional<int64_t> slot2,
               std::optional<int64_t> slot3) {
  Item item;
  item.Entry = 100;
  item.SpellId1 = slot1;
  item.SpellId2 = slot2;
  item.SpellId3 = slot3;
  return item;
}

// Scaled is set and SetUp stores no matching row for the ID the tests pass, 42, so a kept spell
// cannot be mistaken for one read from the database.
Spell KeptSpell(int64_t id, const char* name) {
  Spell spell;
  spell.ID = id;
  spell.Name = name;
  spell.Scaled = true;
  spell.ItemSpellSlot = 2;
  return spell;
}

class ItemSpellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // connection.
    ASSERT_NE(db, nullptr);
    // ID 134 is left out between 133 and 135 so that a test can name a spell that does not exist.
    // The row -5 shows that a negative ID can still name a spell, unlike the -1 of an empty slot.
    world.Sql("INSERT INTO spell_dbc (ID, name_lang_enUS, Description_Lang_enUS, "
              "EffectBasePoints_1, ProcChance) VALUES (133, 'Fireball', NULL, 299, 100), "
              "(135, 'Frost Nova', 'Freezes', 21, 0), (-5, 'Odd negative', '', 1, 0)");
  }

  TestWorld world;
  // Must stay declared after `world`: members are initialized in declaration order, and this one
  // calls world.Connect(). Destruction runs in reverse, so this handle is released first.
  std::shared_ptr<db::mysql::MySqlDb> db = world.Connect();
};

TEST_F(ItemSpellsTest, ReadsEveryNamedSlotInOrderAndKeepsTheList) {
  Item item = WithSlots(133, 135, -5);
  auto loaded = item.GetSpells();
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(Summary(*loaded), (std::vector<std::string>{"133 Fireball slot 1", "135 Frost Nova slot 2",
                                                        "-5 Odd negative slot 3"}));
  // Each spell carries its whole row.
  auto fireball = db->GetSpell(133);
  ASSERT_TRUE(fireball);
  // Compared as DbSpell, so the check covers the database row and not the slot number that the
  // load adds.
  EXPECT_EQ(static_cast<const db::mysql::DbSpell&>((*loaded)[0]), *fireball);
  EXPECT_EQ((*loaded)[1].Description, "Freezes");
  EXPECT_EQ(Summary(item.Spells), Summary(*loaded));
}

TEST_F(ItemSpellsTest, SkipsAndLogsASpellThatCannotBeRead) {
  Item item = WithSlots(133, 134, 135);
  std::optional<std::vector<Spell>> loaded;
  const auto messages = Logged([&] {
    auto result = item.GetSpells();
    // A failed ASSERT leaves only the lambda, not the test. `loaded` then stays empty, and the
    // ASSERT_TRUE on it below ends the test.
    ASSERT_TRUE(result) << result.error().Message();
    loaded = *result;
  });
  EXPECT_EQ(messages, std::vector<std::string>{"failed to get the spell: 134 error: failed to get "
                                               "spell: sql: no rows in result set"});
  ASSERT_TRUE(loaded);
  // The slot number comes from the item's field, not from the position in the list: 135 is second
  // here but still reports slot 3.
  EXPECT_EQ(Summary(*loaded),
            (std::vector<std::string>{"133 Fireball slot 1", "135 Frost Nova slot 3"}));
  EXPECT_EQ(Summary(item.Spells), Summary(*loaded));
}

TEST_F(ItemSpellsTest, SlotsNamingNoSpellNeedNoConnection) {
  struct Case {
    std::optional<int64_t> slot1, slot2, slot3;
  };
  const Case cases[] = {{0, -1, 0}, {std::nullopt, 0, std::nullopt}, {-1, std::nullopt, -1}};
  // With no connection, looking up any spell would fail the load, so a successful empty result
  // proves that 0, -1 and a missing value are passed over before any lookup.
  db::mysql::SetMySql(nullptr);
  for (const Case& c : cases) {
    Item item = WithSlots(c.slot1, c.slot2, c.slot3);
    std::optional<std::vector<Spell>> loaded;
    const auto messages = Logged([&] {
      auto result = item.GetSpells();
      ASSERT_TRUE(result) << result.error().Message();
      loaded = *result;
    });
    EXPECT_EQ(messages, std::vector<std::string>{});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->empty());
    EXPECT_TRUE(item.Spells.empty());
  }
}

TEST_F(ItemSpellsTest, WithoutAConnectionANamedSpellFailsTheLoad) {
  db::mysql::SetMySql(nullptr);
  // The empty first slot is passed, then 133 needs the database. Unlike a single unreadable spell,
  // which is skipped, a missing connection fails the whole load and leaves the item unchanged.
  Item item = WithSlots(0, 133, 135);
  auto loaded = item.GetSpells();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().Message(), "mysql not connected");
  EXPECT_TRUE(item.Spells.empty());
  EXPECT_EQ(item.SpellId2, 133);
}

TEST_F(ItemSpellsTest, AKeptListComesBackWithoutReadingTheSlots) {
  db::mysql::SetMySql(nullptr);  // a read would fail now
  Item item = WithSlots(133, 135, 0);
  // Spell 42 is in none of the slots, so getting it back shows that a non-empty list is returned
  // as it stands.
  item.Spells = {KeptSpell(42, "Kept")};
  auto loaded = item.GetSpells();
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(Summary(*loaded), std::vector<std::string>{"42 Kept slot 2 scaled"});
  EXPECT_EQ(Summary(item.Spells), Summary(*loaded));
}

TEST_F(ItemSpellsTest, TheSameSpellInTwoSlotsIsListedAndUpdatedTwice) {
  Item item = WithSlots(133, 133, 135);
  auto loaded = item.GetSpells();
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(Summary(*loaded), (std::vector<std::string>{"133 Fireball slot 1", "133 Fireball slot 2",
                                                        "135 Frost Nova slot 3"}));

  // Both slots holding 133 change in one call, and the item's list is cleared because it describes
  // the old IDs.
  EXPECT_TRUE(item.UpdateSpellID(133, 3'000'133));
  EXPECT_EQ(item.SpellId1, 3'000'133);
  EXPECT_EQ(item.SpellId2, 3'000'133);
  EXPECT_EQ(item.SpellId3, 135);
  EXPECT_TRUE(item.Spells.empty());
  // The list that was handed out is the caller's and outlives the item's own.
  EXPECT_EQ(Summary(*loaded), (std::vector<std::string>{"133 Fireball slot 1", "133 Fireball slot 2",
                                                        "135 Frost Nova slot 3"}));

  item.Spells = {KeptSpell(42, "Kept")};
  // No slot holds 133 any more, so the same call now returns false and must leave the refilled
  // list alone.
  EXPECT_FALSE(item.UpdateSpellID(133, 3'000'133));
  EXPECT_EQ(Summary(item.Spells), std::vector<std::string>{"42 Kept slot 2 scaled"});
  EXPECT_EQ(item.SpellId1, 3'000'133);
}

TEST_F(ItemSpellsTest, UpdateSpellIdPassesSlotsWithoutValueAndKeepsTheListWhenNothingMatches) {
  Item item = WithSlots(std::nullopt, 135, std::nullopt);
  item.Spells = {KeptSpell(42, "Kept")};
  // A slot without a value matches no ID, and a call that changes nothing keeps the list.
  EXPECT_FALSE(item.UpdateSpellID(999, 1));
  EXPECT_EQ(Summary(item.Spells), std::vector<std::string>{"42 Kept slot 2 scaled"});

  EXPECT_TRUE(item.UpdateSpellID(135, 3'000'135));
  EXPECT_EQ(item.SpellId1, std::nullopt);
  EXPECT_EQ(item.SpellId2, 3'000'135);
  EXPECT_EQ(item.SpellId3, std::nullopt);
  EXPECT_TRUE(item.Spells.empty());

  // A later load reads the changed slots again.
  world.Sql("INSERT INTO spell_dbc (ID, name_lang_enUS) VALUES (3000135, 'Frost Nova copy')");
  auto reloaded = item.GetSpells();
  ASSERT_TRUE(reloaded) << reloaded.error().Message();
  // The update emptied the list, so this load goes back to the database; the one filled slot keeps
  // its number 2.
  EXPECT_EQ(Summary(*reloaded), std::vector<std::string>{"3000135 Frost Nova copy slot 2"});
}

}  // namespace
}  // namespace valdrith::testing
