// The built tool run twice over the same random world: once with its statements many to a round
// trip and their values written into the text, once with each statement alone and its values
// bound as parameters. Both runs must leave the same rows, every column of them to the last bit
// of a float, log the same lines in the same order and end with the same status.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/random_world.h"
#include "tests/run_image.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

constexpr uint64_t kSeeds[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};

using Outcome = RunImage;

Outcome RunOnce(const RandomWorld& random, bool onePerRoundTrip) {
  std::map<std::string, std::string> environment;
  if (onePerRoundTrip) environment["VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP"] = "1";
  return RunOnFreshWorld(random.sql, random.list, environment);
}

std::string FirstDifference(const TableImage& batched, const TableImage& single) {
  return testing::FirstDifference(batched, single, "batched", "one at a time");
}

std::string FirstDifference(const std::vector<std::string>& batched,
                            const std::vector<std::string>& single) {
  return testing::FirstDifference(batched, single, "batched", "one at a time");
}

// The kinds of line that show the worlds took the tool down each path where the two ways of
// sending could part.
constexpr std::string_view kPaths[] = {
    "Successfully wrote item",
    "Successfully scaled DPS for item",
    "Successfully copied spell",
    "Item (Entry: ",
    "Error finding item with direct entry",
    "Failed to get original item",
    "failed to get the spell: ",
    "Failed to copy item",
    "Failed to run sql query: INSERT INTO spells_new_vendor",
    "Failed to run sql query: INSERT INTO item_template_new_vendor",
    "Error getting DPS modifier: Item subclass is not a weapon 14",
};

TEST(Differential, BatchedAndOneAtATimeRunsLeaveTheSameRowsAndLines) {
  std::map<std::string_view, int> taken;
  int fractionalReals = 0;
  for (const uint64_t seed : kSeeds) {
    SCOPED_TRACE(fmt::format("seed {}: MakeRandomWorld({}) makes the world again", seed, seed));
    const RandomWorld random = MakeRandomWorld(seed);
    const Outcome batched = RunOnce(random, false);
    const Outcome single = RunOnce(random, true);

    EXPECT_EQ(batched.exitCode, random.endsFatally ? 1 : 0);
    EXPECT_EQ(batched.exitCode, single.exitCode);
    EXPECT_EQ(FirstDifference(batched.messages, single.messages), "");
    for (size_t table = 0; table < batched.tables.size(); ++table) {
      EXPECT_EQ(FirstDifference(batched.tables[table], single.tables[table]), "")
          << kDestinations[table].table;
    }
    if (random.endsFatally) {
      ASSERT_FALSE(batched.messages.empty());
      EXPECT_EQ(batched.messages.back(),
                "Error getting DPS modifier: Item subclass is not a weapon 14");
    }

    for (const std::string& message : batched.messages) {
      for (const std::string_view path : kPaths) taken[path] += message.starts_with(path) ? 1 : 0;
    }
    const TableImage& items = batched.tables.front();
    const size_t firstReal = items.columns.size() - kDestinations[0].floatColumns.size();
    for (const Row& row : items.rows) {
      for (size_t column = firstReal; column < items.columns.size(); ++column) {
        const std::string value = row[column].value_or("0");
        fractionalReals += value.find_first_of(".e") != std::string::npos ? 1 : 0;
      }
    }
  }
  for (const std::string_view path : kPaths) {
    EXPECT_GT(taken[path], 0) << "no world took the tool to \"" << path << "\"";
  }
  EXPECT_GT(fractionalReals, 0) << "no stored damage value had a fraction";
}

// A spell whose two descriptions of quotes come to 70% of the server's packet limit: bound, they
// fit in one packet; written into the text, every quote takes two bytes and the statement does
// not. The row must be stored all the same, and so must the next one.
TEST(Differential, AStatementWhoseValuesFitInAPacketIsStoredWhenWrittenIntoTheText) {
  RandomWorld world;
  world.sql =
      "ALTER TABLE spell_dbc MODIFY Description_Lang_enUS LONGTEXT NULL, "
      "MODIFY AuraDescription_Lang_enUS LONGTEXT NULL;"
      "ALTER TABLE spells_new_vendor MODIFY Description_Lang_enUS LONGTEXT NULL, "
      "MODIFY AuraDescription_Lang_enUS LONGTEXT NULL;"
      "INSERT INTO spell_dbc (ID, name_lang_enUS, Description_Lang_enUS, "
      "AuraDescription_Lang_enUS) VALUES (11, 'Long', "
      "REPEAT('''', @@max_allowed_packet * 35 DIV 100), "
      "REPEAT('''', @@max_allowed_packet * 35 DIV 100)), (12, 'Short', 'a', 'b');"
      "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, spellid_1) "
      "VALUES (1, 'Cloak', 4, 1, 3, 100, 11), (2, 'Hood', 4, 1, 3, 100, 12)";
  world.list = "entry,name\n2000001,Long Cloak\n2000002,Short Hood\n";
  const Outcome batched = RunOnce(world, false);
  const Outcome single = RunOnce(world, true);
  const auto stored = [](const Outcome& outcome) {
    return std::count_if(outcome.messages.begin(), outcome.messages.end(),
                         [](const std::string& m) { return m.starts_with("Successfully wrote"); });
  };
  EXPECT_EQ(stored(single), 2);
  EXPECT_EQ(stored(batched), 2);
  EXPECT_EQ(batched.exitCode, single.exitCode);
  EXPECT_EQ(FirstDifference(batched.messages, single.messages), "");
  for (size_t table = 0; table < batched.tables.size(); ++table) {
    EXPECT_EQ(FirstDifference(batched.tables[table], single.tables[table]), "")
        << kDestinations[table].table;
  }
}

}  // namespace
}  // namespace valdrith::testing
