// Result columns bind to the record's fields whatever their letter case: SQL names are not
// case-sensitive, so a source table seen through a view that spells its columns otherwise reads
// the same rows.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// Turns item_template into a view over the stored table whose column list spells every column
// as `spell` does.
void HideItemsBehindAView(const TestWorld& world, std::string (*spell)(std::string)) {
  world.Sql("RENAME TABLE item_template TO item_template_stored");
  std::string columns;
  for (const Row& row : world.Query("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                                    "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = "
                                    "'item_template_stored' ORDER BY ORDINAL_POSITION")) {
    columns += (columns.empty() ? "`" : ", `") + spell(*row[0]) + "`";
  }
  world.Sql(fmt::format("CREATE VIEW item_template ({}) AS SELECT * FROM item_template_stored",
                        columns));
}

std::string Lower(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}
std::string Upper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}
std::string Swapped(std::string name) {
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
  }
  return name;
}

// The item's reads, the merge's prepared one and the batched one sent with its spells, give the
// same record through such a view as from the table.
TEST(ColumnCase, AViewSpellingTheColumnsOtherwiseReadsTheSameItem) {
  struct Case {
    const char* name;
    std::string (*spell)(std::string);
  };
  const Case cases[] = {{"lower case", Lower}, {"upper case", Upper}, {"swapped case", Swapped}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    world.Sql(
        "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
        "dmg_min1, spellid_1) VALUES (12, 'Mantle', 4, 2, 3, 100, 90, 1.25, 5001);"
        "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, "
        "EffectBasePoints_1) VALUES (5001, 'Ward 10', 6, 22, 9)");
    const auto fromTable = world.Connect()->GetItem(12);
    ASSERT_TRUE(fromTable) << fromTable.error().Message();
    HideItemsBehindAView(world, c.spell);

    auto db = world.Connect();
    ASSERT_TRUE(db);
    const auto first = db->GetItem(12);
    ASSERT_TRUE(first) << first.error().Message();
    EXPECT_EQ(*first, *fromTable);
    const std::vector<int64_t> spells{5001};
    db->PrefetchItemAndSpells(12, spells);
    const auto second = db->GetItem(12);
    ASSERT_TRUE(second) << second.error().Message();
    EXPECT_EQ(*second, *fromTable);
  }
}

}  // namespace
}  // namespace valdrith::testing
