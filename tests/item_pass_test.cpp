// The item pass of the built tool: each list row's outcome and log lines, and the rows it leaves
// in item_template_new_vendor, the columns the tool does not model included.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/terminal.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using Environment = std::map<std::string, std::string>;
std::vector<std::string> StoredEntries(const TestWorld& world) {
  std::vector<std::string> entries;
  for (const auto& row : world.Query("SELECT entry FROM item_template_new_vendor ORDER BY entry")) {
    entries.push_back(*row[0]);
  }
  return entries;
}

// A world with two stored items to generate from; item 7 carries values in columns that the
// tool does not model, or models but never updates.
struct ItemPass : ::testing::Test {
  void SetUp() override {
    world.Sql(
        "INSERT INTO item_template (entry, name, displayid, class, subclass, Quality, BuyPrice, "
        "SellPrice, inventoryType, allowableClass, itemlevel, requiredLevel, statsCount, "
        "stat_type1, stat_value1, holy_res, delay, flags, spelltrigger_1, description, sheath, "
        "material, MaxDurability, socketColor_1, socketBonus) VALUES "
        "(7, 'Cap', 3, 0, 0, 2, 111, 22, 1, 3, 10, 5, 1, 7, 20, 3, 1900, 64, 1, 'old cap', 1, 2, "
        "40, 2, 9)");
    world.Sql("INSERT INTO item_template (entry, name, displayid, itemlevel) "
              "VALUES (8, 'Boots', 4, 12), (5, 'Direct', 6, 9)");
  }
  ToolRun Run(const std::string& list) { return RunOnList(world, dir, list); }
  TestWorld world;
  const std::string dir = MakeWorkDir();
};

TEST_F(ItemPass, EachRowIsReportedAndAFailedRowNeverStopsTheNext) {
  const ToolRun run = Run(
      "entry,name\n"
      "2000007,Cap of Testing\n"
      "2000099,Lost\n"
      "2000000,Zero\n"
      "1999990,Below\n"
      "5,Direct\n"
      "-9223372036854775808,Lowest\n"
      "-9223372036852775809,Low\n"
      "2000008,Boots of Testing\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  const std::string noRows = "sql: no rows in result set";
  const std::vector<std::string> expected = {
      "Successfully wrote item 2000007 - Cap of Testing to database",
      // The source is missing: the merge's two lines, then the driver's.
      "Error finding original item with entry 99: " + noRows,
      "Error finding item with direct entry 2000099: " + noRows,
      "Failed to get original item 99 - Lost: " + noRows,
      "Error finding original item with entry 0: entry cannot be 0",
      "Error finding item with direct entry 2000000: " + noRows,
      "Failed to get original item 0 - Zero: entry cannot be 0",
      "Error finding original item with entry -10: " + noRows,
      "Error finding item with direct entry 1999990: " + noRows,
      "Failed to get original item -10 - Below: " + noRows,
      // The merge finds item 5 under the row's own entry; the original is still missing.
      "Error finding original item with entry -1999995: " + noRows,
      "Failed to get original item -1999995 - Direct: " + noRows,
      // Below the lowest 64-bit value the original entry wraps around to the top of the range:
      // -2^63 - 2,000,000 + 2^64 = 2^63 - 2,000,000; -2^63 + 1,999,999 gives -2^63 - 1,
      // which wraps to 2^63 - 1.
      "Error finding original item with entry 9223372036852775808: " + noRows,
      "Error finding item with direct entry -9223372036854775808: " + noRows,
      "Failed to get original item 9223372036852775808 - Lowest: " + noRows,
      "Error finding original item with entry 9223372036854775807: " + noRows,
      "Error finding item with direct entry -9223372036852775809: " + noRows,
      "Failed to get original item 9223372036854775807 - Low: " + noRows,
      "Successfully wrote item 2000008 - Boots of Testing to database",
  };
  EXPECT_EQ(run.messages, expected);
  EXPECT_EQ(StoredEntries(world), (std::vector<std::string>{"2000007", "2000008"}));
}

TEST_F(ItemPass, ExitsWithZeroWhenEveryRowFailed) {
  const ToolRun run = Run("entry,name\n2000099,Lost\n2000000,Zero\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.messages.size(), 6u) << run.standardError;
  EXPECT_TRUE(StoredEntries(world).empty());
}

// The stored row is the whole source row under the new entry, with the listed values merged,
// the stat values rescaled (tier 1), and nothing else changed.
TEST_F(ItemPass, StoresTheSourceRowWithTheListedValues) {
  const std::string before = world.SourceChecksums();
  const ToolRun run = Run(
      "entry,name,Quality,ItemLevel,requiredLevel,stat_type1,stat_value1,stat_type2,stat_value2,"
      "displayid,class,comment\n"
      "2000007,\" Cap, of Testing \",3,50,20,7,20,12,30,999,4,free text\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.messages,
            std::vector<std::string>{"Successfully wrote item 2000007 -  Cap, of Testing  to database"});

  RowByColumn expected = world.RowOf("item_template", "entry = 7");
  expected["entry"] = "2000007";
  expected["name"] = " Cap, of Testing ";
  expected["Quality"] = "3";
  expected["itemlevel"] = "50";
  expected["requiredLevel"] = "20";
  expected["statsCount"] = "2";     // counted from the listed stat types above 0
  expected["stat_type2"] = "12";
  expected["stat_value1"] = "33";   // 20 × 1.1 × 1 × 1.5
  expected["stat_value2"] = "22";   // 30 × 1.1 × (1 ÷ 2.25) × 1.5
  // displayid and class are never merged; BuyPrice, flags, description and the like are copied.
  EXPECT_EQ(world.RowOf("item_template_new_vendor", "entry = 2000007"), expected);
  EXPECT_EQ(world.SourceChecksums(), before);
}

TEST_F(ItemPass, OfTwoRowsWithOneEntryTheSecondWins) {
  const ToolRun run = Run("entry,name,ItemLevel\n2000007,First,30\n2000007,Second,40\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.messages, (std::vector<std::string>{
                              "Successfully wrote item 2000007 - First to database",
                              "Successfully wrote item 2000007 - Second to database"}));
  EXPECT_EQ(world.Query("SELECT name, itemlevel FROM item_template_new_vendor"),
            (std::vector<Row>{{"Second", "40"}}));
}

TEST_F(ItemPass, ASecondRunRestoresTheSameRows) {
  const std::string list = "entry,name,ItemLevel,stat_value1\n2000007,Cap of Testing,50,20\n"
                           "2000008,Boots of Testing,60,0\n";
  const ToolRun first = Run(list);
  ASSERT_EQ(first.exitCode, 0) << first.standardError;
  const RowByColumn cap = world.RowOf("item_template_new_vendor", "entry = 2000007");
  const RowByColumn boots = world.RowOf("item_template_new_vendor", "entry = 2000008");
  EXPECT_EQ(cap.at("stat_value1"), "33");

  // Whatever happened to the stored rows in between, the copy replaces them whole.
  world.Sql("UPDATE item_template_new_vendor SET BuyPrice = 1, description = 'edited', "
            "stat_value1 = 99");
  const ToolRun second = Run(list);
  EXPECT_EQ(second.exitCode, 0) << second.standardError;
  EXPECT_EQ(second.messages, first.messages);
  EXPECT_EQ(world.RowOf("item_template_new_vendor", "entry = 2000007"), cap);
  EXPECT_EQ(world.RowOf("item_template_new_vendor", "entry = 2000008"), boots);
}

TEST_F(ItemPass, AFailedCopyNamesTheOriginalEntryAndStoresNothing) {
  world.Sql("DROP TABLE item_template_new_vendor");
  const ToolRun run = Run("entry,name\n2000007,Cap of Testing\n2000008,Boots of Testing\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  const std::string cause = "failed to copy item from temporary table to destination: Error 1146 "
                            "(42S02): Table '" + world.Name() +
                            ".item_template_new_vendor' doesn't exist";
  EXPECT_EQ(run.messages,
            (std::vector<std::string>{
                "Failed to copy item 7: " + cause,
                "Rolled back item 2000007 - Cap of Testing: nothing of it is stored",
                "Failed to copy item 8: " + cause,
                "Rolled back item 2000008 - Boots of Testing: nothing of it is stored"}));
}

// An upsert that the server refuses: the statement, the server's reason and the rollback are
// logged, and nothing of the row stays.
TEST_F(ItemPass, AFailedUpsertLogsTheStatementAndNoSuccess) {
  world.Sql("CREATE TRIGGER refuse_cap BEFORE UPDATE ON item_template_new_vendor FOR EACH ROW "
            "IF NEW.entry = 2000007 THEN "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'updates to the cap refused'; END IF");
  const ToolRun run = Run("entry,name,ItemLevel\n2000007,Cap of Testing,50\n"
                          "2000008,Boots of Testing,60\n");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  ASSERT_EQ(run.messages.size(), 4u) << run.standardError;
  const std::string& failure = run.messages[0];
  EXPECT_TRUE(failure.starts_with("Failed to run sql query: INSERT INTO item_template_new_vendor "
                                  "(\t\n\tentry, name, displayid,\n\tquality, ItemLevel,"))
      << failure;
  EXPECT_TRUE(failure.ends_with(", spellid_3 = VALUES(spellid_3)")) << failure;
  EXPECT_EQ(run.messages[1], "Failed to write item 2000007 - Cap of Testing: failed to insert item "
                             "into item_template_new_vendor: Error 1644 (45000): updates to the "
                             "cap refused");
  EXPECT_EQ(run.messages[2], "Rolled back item 2000007 - Cap of Testing: nothing of it is stored");
  EXPECT_EQ(run.messages[3], "Successfully wrote item 2000008 - Boots of Testing to database");

  // The refused row leaves nothing behind: its copy is rolled back with it.
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor WHERE entry = 2000007"),
            "0");
  EXPECT_EQ(world.Value("SELECT CONCAT(name, '|', itemlevel) FROM item_template_new_vendor "
                        "WHERE entry = 2000008"),
            "Boots of Testing|60");
}

TEST_F(ItemPass, OnlyAWatchedRunEndsWithASummary) {
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap of Testing\n2000099,Lost\n"
                                "2000008,Boots of Testing\n");
  const ToolRun logged = RunTool({"-filename", "items.csv"}, world.ToolEnvironment(), dir);
  const ToolRun watched = RunOnTerminal({"-filename", "items.csv"}, world.ToolEnvironment(), dir);
  EXPECT_EQ(logged.exitCode, 0) << logged.standardError;
  EXPECT_EQ(watched.exitCode, 0) << watched.standardError;

  std::vector<std::string> expected = logged.messages;
  EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                          [](const std::string& m) { return m.starts_with("Processed"); }),
            0);
  expected.push_back("Processed 3 rows: 2 stored, 1 skipped");
  EXPECT_EQ(watched.messages, expected) << "the status line is gone from the screen";
  // Nothing but the row lines goes to a file or a pipe.
  EXPECT_EQ(logged.standardError.find_first_of("\r\x1b"), std::string::npos);
  EXPECT_EQ(logged.standardError.find("rows/s"), std::string::npos);
}

TEST_F(ItemPass, AWatchedRunKeepsItsProgressBelowTheLogLines) {
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap of Testing\n2000099,Lost\n"
                                "2000008,Boots of Testing\n");
  const ToolRun watched = RunOnTerminal({"-filename", "items.csv"}, world.ToolEnvironment(), dir);
  ASSERT_EQ(watched.exitCode, 0) << watched.standardError;
  const std::string& received = watched.standardError;

  // Every drawing of the status line, in order: the count only grows, from none to all rows.
  static const std::regex drawn("\r(\\[[^\r\n\x1b]*)\x1b\\[K");
  static const std::regex status(R"(\[([0-3])/3\] (\?|\d+(\.\d)?) rows/s, about (\?|\d+) s left)");
  std::vector<int> counts;
  for (auto it = std::sregex_iterator(received.begin(), received.end(), drawn);
       it != std::sregex_iterator(); ++it) {
    std::smatch parts;
    const std::string text = (*it)[1];
    ASSERT_TRUE(std::regex_match(text, parts, status)) << text;
    counts.push_back(std::stoi(parts[1]));
  }
  ASSERT_GE(counts.size(), 2u) << received;
  EXPECT_EQ(counts.front(), 0);
  EXPECT_EQ(counts.back(), 3);
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << received;

  // Each log line first clears the status line, so it starts at the left on an empty line,
  // and the status line comes back below it until the tally, after which nothing follows.
  static const std::regex logLine(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^\r\n]*\r\n)");
  int lines = 0;
  for (auto it = std::sregex_iterator(received.begin(), received.end(), logLine);
       it != std::sregex_iterator(); ++it, ++lines) {
    const auto at = static_cast<size_t>(it->position());
    EXPECT_EQ(received.substr(at < 4 ? 0 : at - 4, 4), "\r\x1b[K") << it->str();
    const std::string after = received.substr(at + it->length(), 2);
    const bool tally = it->str().find("Processed 3 rows") != std::string::npos;
    EXPECT_EQ(after, tally ? "" : "\r[") << it->str();
  }
  EXPECT_EQ(static_cast<size_t>(lines), watched.messages.size()) << received;
  EXPECT_EQ(ScreenLines(received).size(), watched.messages.size()) << received;
}

}  // namespace
}  // namespace valdrith::testing
