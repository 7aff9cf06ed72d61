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
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

constexpr uint64_t kSeeds[] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233};

struct Destination {
  std::string_view table;
  std::string_view key;
  std::vector<std::string_view> floatColumns;  // also read as doubles: their text is rounded
};

const Destination kDestinations[] = {
    {"item_template_new_vendor", "entry", {"dmg_min1", "dmg_max1", "dmg_min2", "dmg_max2"}},
    {"spells_new_vendor", "ID", {}},
};

// A destination table as a run left it.
struct TableImage {
  std::vector<std::string> columns;
  std::vector<Row> rows;
};

struct Outcome {
  int exitCode = -1;
  std::vector<std::string> messages;
  std::vector<TableImage> tables;  // in the order of kDestinations
};

TableImage ImageOf(const TestWorld& world, const Destination& destination) {
  TableImage image;
  for (const Row& row : world.Query(fmt::format(
           "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
           "AND TABLE_NAME = '{}' ORDER BY ORDINAL_POSITION",
           destination.table))) {
    image.columns.push_back(row[0].value_or(""));
  }
  std::string select = "*";
  for (const std::string_view column : destination.floatColumns) {
    select += fmt::format(", CAST({} AS DOUBLE)", column);
    image.columns.push_back(fmt::format("{} as a double", column));
  }
  image.rows = world.Query(fmt::format("SELECT {} FROM {} ORDER BY {}", select,
                                       destination.table, destination.key));
  return image;
}

// The run over a fresh copy of the world; the world's own name in a line (the server names the
// database in some errors) reads as "<world>".
Outcome RunOnce(const RandomWorld& random, bool onePerRoundTrip) {
  TestWorld world;
  world.Sql(random.sql);
  const std::string sources = world.SourceChecksums();
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", random.list);
  auto environment = world.ToolEnvironment();
  if (onePerRoundTrip) environment["VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP"] = "1";
  const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir);
  EXPECT_EQ(world.SourceChecksums(), sources) << "the run changed a source table";

  Outcome outcome;
  outcome.exitCode = run.exitCode;
  for (std::string message : run.messages) {
    for (size_t at = message.find(world.Name()); at != std::string::npos;
         at = message.find(world.Name(), at)) {
      message.replace(at, world.Name().size(), "<world>");
    }
    outcome.messages.push_back(std::move(message));
  }
  for (const Destination& destination : kDestinations) {
    outcome.tables.push_back(ImageOf(world, destination));
  }
  return outcome;
}

std::string Show(const std::optional<std::string>& value) {
  if (!value) return "NULL";
  if (value->size() <= 80) return "'" + *value + "'";
  return fmt::format("'{}...' ({} bytes)", value->substr(0, 80), value->size());
}

// The first difference between two images of one table, or empty text when they agree.
std::string FirstDifference(const TableImage& batched, const TableImage& single) {
  const size_t common = std::min(batched.rows.size(), single.rows.size());
  for (size_t row = 0; row < common; ++row) {
    const Row& a = batched.rows[row];
    const Row& b = single.rows[row];
    for (size_t column = 0; column < a.size() && column < b.size(); ++column) {
      if (a[column] == b[column]) continue;
      return fmt::format("row {} (key {} against {}), column {}: {} batched, {} one at a time",
                         row, Show(a[0]), Show(b[0]), batched.columns[column], Show(a[column]),
                         Show(b[column]));
    }
  }
  if (batched.rows.size() == single.rows.size()) return "";
  return fmt::format("{} rows batched, {} one at a time", batched.rows.size(), single.rows.size());
}

std::string FirstDifference(const std::vector<std::string>& batched,
                            const std::vector<std::string>& single) {
  for (size_t line = 0; line < batched.size() && line < single.size(); ++line) {
    if (batched[line] == single[line]) continue;
    return fmt::format("line {}:\n  batched:       {}\n  one at a time: {}", line + 1,
                       batched[line], single[line]);
  }
  if (batched.size() == single.size()) return "";
  return fmt::format("{} lines batched, {} one at a time", batched.size(), single.size());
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
