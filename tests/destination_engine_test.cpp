// A destination table that cannot roll back (MyISAM) gets a warning line at the start of a run,
// naming each such table; the run goes on and stores its rows. Destinations that roll back get
// none.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

// Each case builds a world, turns the chosen destination tables to MyISAM, runs the tool on a
// one-row list and checks both the logged lines and the stored rows. The expected warning is the
// table names joined by "and", followed by this shared ending.
constexpr const char* kWarningEnd =
    ", which cannot roll back: a row that fails stays half written there, and a cluster does "
    "not replicate its rows to the other nodes";

TEST(DestinationEngine, ARunWarnsOfEachDestinationThatCannotRollBack) {
  struct Case {
    const char* name;
    std::vector<std::string> myIsamTables;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {"both roll back", {}, ""},
      {"the spell copies", {"spells_new_vendor"},
       std::string("Warning: spells_new_vendor is a MyISAM table") + kWarningEnd},
      {"both", {"item_template_new_vendor", "spells_new_vendor"},
       std::string("Warning: item_template_new_vendor is a MyISAM table and spells_new_vendor "
                   "is a MyISAM table") + kWarningEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case keeps one case's engine change and stored rows out of the next.
    TestWorld world;
    // Item 12 carries spell 5001, so the single row of the list writes to both destinations.
    world.Sql(
        "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
        "spellid_1) VALUES (12, 'Mantle', 4, 2, 3, 100, 90, 5001);"
        "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, EffectBasePoints_1) "
        "VALUES (5001, 'Ward 10', 6, 22, 9)");
    for (const std::string& table : c.myIsamTables) {
      world.Sql("ALTER TABLE " + table + " ENGINE = MyISAM");
    }
    const ToolRun run =
        RunOnList(world, MakeWorkDir(), "entry,name,ItemLevel,Quality\n2000012,Mantle,120,4\n");
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    const auto warnings =
        std::count_if(run.messages.begin(), run.messages.end(),
                      [](const std::string& m) { return m.starts_with("Warning:"); });
    if (c.warning.empty()) {
      EXPECT_EQ(warnings, 0) << run.standardError;
    } else {
      // Calling front() on an empty vector is undefined, so this must stop the test first.
      ASSERT_FALSE(run.messages.empty());
      EXPECT_EQ(run.messages.front(), c.warning);
      // Two MyISAM tables still share one line: a separate warning for each would make the count
      // 2.
      EXPECT_EQ(warnings, 1) << run.standardError;
    }
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor WHERE entry = 2000012"),
              "1");
    // The copy's ID is the source's plus 3000000: 5001 becomes 3005001.
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor WHERE ID = 3005001"), "1");
  }
}

}  // namespace
}  // namespace valdrith::testing
