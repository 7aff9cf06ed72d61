// Two runs at once on two nodes of a three-node Galera cluster (scripts/galera-cluster.sh), over
// lists of different items that share their spells: every row is stored whole, and the three
// nodes end up holding the same rows. A write replicated from the other node can abort a row's
// transaction between two of its statements; whatever the row sends after that must not be
// committed on its own.
//
// The test starts its own cluster, and is skipped where galera-4 is not installed.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/galera_cluster.h"
#include "tests/page_text.h"
#include "tests/sql_client.h"
#include "tests/tool_run.h"

namespace valdrith::testing {
namespace {

// Two runs at once over the two lists from empty destination tables, and the checks of what they
// stored.
void RunTwoAtOnce(const Cluster& cluster) {
  cluster.Admin(1).Sql("DELETE FROM item_template_new_vendor; DELETE FROM spells_new_vendor");
  for (int node = 2; node <= kNodes; ++node) {
    ASSERT_EQ(Count(cluster.Admin(node), "SELECT COUNT(*) FROM item_template_new_vendor"), 0);
  }
  const auto started = std::chrono::steady_clock::now();
  const std::string first = MakeWorkDir();
  const std::string second = MakeWorkDir();
  WriteFile(first + "/items.csv", ListOf(1));
  WriteFile(second + "/items.csv", ListOf(1 + kRowsPerList));
  const std::vector<std::string> args{"-filename", "items.csv", "-tier", "2"};
  BackgroundTool onNode1(args, cluster.ToolEnvironment(1), first);
  // The second run sends each statement alone: more gaps between a row's statements for the
  // other node's writes to abort it in, and both ways of sending a row's writes are covered.
  Environment oneByOne = cluster.ToolEnvironment(2);
  oneByOne["VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP"] = "1";
  BackgroundTool onNode2(args, oneByOne, second);
  EXPECT_EQ(onNode1.Wait(std::chrono::seconds(90)), 0) << onNode1.StandardError();
  EXPECT_EQ(onNode2.Wait(std::chrono::seconds(90)), 0) << onNode2.StandardError();
  std::fprintf(stderr, "two runs of %d rows took %.1f s\n", kRowsPerList,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

  const SqlClient& node3 = cluster.Admin(3);
  EXPECT_EQ(Count(node3, "SELECT COUNT(*) FROM item_template_new_vendor"), 2 * kRowsPerList)
      << "rows not stored; the runs' failure and warning lines:\n"
      << FailureLines(onNode1.StandardError() + onNode2.StandardError());
  // A slot of a stored item names the copy of its spell, which must be there.
  EXPECT_EQ(Count(node3,
                  "SELECT COUNT(*) FROM item_template_new_vendor i JOIN (SELECT 1 AS slot UNION "
                  "SELECT 2 UNION SELECT 3) s LEFT JOIN spells_new_vendor c ON c.ID = "
                  "ELT(s.slot, i.spellid_1, i.spellid_2, i.spellid_3) WHERE ELT(s.slot, "
                  "i.spellid_1, i.spellid_2, i.spellid_3) <> 0 AND c.ID IS NULL"),
            0)
      << "item slots without their spell copy";
  // Every stored item is a copy of its source row: the columns that only the copy writes are
  // the source's, and each slot names the copy of the source slot's spell.
  EXPECT_EQ(Count(node3,
                  "SELECT COUNT(*) FROM item_template_new_vendor n JOIN item_template o ON "
                  "o.entry = n.entry - 2000000 WHERE NOT (n.BuyPrice <=> o.BuyPrice AND "
                  "n.SellPrice <=> o.SellPrice AND n.flags <=> o.flags AND n.description <=> "
                  "o.description AND n.spellid_1 <=> IF(o.spellid_1 = 0, 0, o.spellid_1 + "
                  "3000000) AND n.spellid_2 <=> IF(o.spellid_2 = 0, 0, o.spellid_2 + 3000000) "
                  "AND n.spellid_3 <=> IF(o.spellid_3 = 0, 0, o.spellid_3 + 3000000))"),
            0)
      << "items stored with only the upsert's columns";
  EXPECT_EQ(Count(node3,
                  "SELECT COUNT(*) FROM spells_new_vendor n JOIN spell_dbc o ON o.ID = n.ID - "
                  "3000000 WHERE NOT (n.ManaCost <=> o.ManaCost AND n.SchoolMask <=> "
                  "o.SchoolMask AND n.Description_Lang_enUS <=> o.Description_Lang_enUS)"),
            0)
      << "spell copies stored with only the upsert's columns";
  EXPECT_EQ(Count(node3, "SELECT COUNT(*) FROM spells_new_vendor"), kSharedSpells);

  std::vector<std::string> held;
  for (int node = 1; node <= kNodes; ++node) {
    const std::vector<Row> rows =
        cluster.Admin(node).Query("CHECKSUM TABLE item_template_new_vendor, spells_new_vendor");
    std::string text;
    for (const Row& row : rows) text += row[0].value_or("") + "=" + row[1].value_or("NULL") + " ";
    held.push_back(text);
  }
  EXPECT_EQ(held[1], held[0]) << "node 2 differs from node 1";
  EXPECT_EQ(held[2], held[0]) << "node 3 differs from node 1";
}

// Two runs at once on two nodes abort each other's rows now and then. Were a row's statements
// to run outside its transaction once the cluster has aborted it, rounds would fail now and then
// with an item stored with only the upsert's columns, or a row lost.
TEST_F(Cluster, TwoRunsOnTwoNodesStoreEveryRowWholeAndTheNodesAgree) {
  LoadWorld();
  // A round that stored a row outside its transaction came about one in five.
  for (int round = 1; round <= 8; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    RunTwoAtOnce(*this);
  }
}

}  // namespace
}  // namespace valdrith::testing

namespace valdrith::testing {
namespace {

// The preview on one node while a run on another writes the same rows: the run's commits abort
// the preview's transaction. The preview must end soon all the same, and say what happened.
TEST_F(Cluster, APreviewThatAnotherNodeAbortsEndsWithAFinding) {
  LoadWorld();
  const std::string previewDir = MakeWorkDir();
  const std::string runDir = MakeWorkDir();
  WriteFile(previewDir + "/items.csv", ListOf(1));
  WriteFile(runDir + "/items.csv", ListOf(1));
  const auto started = std::chrono::steady_clock::now();
  BackgroundTool preview({"-filename", "items.csv", "-tier", "2", "-out", "page.html"},
                         ToolEnvironment(1), previewDir, kPreviewBinary);
  BackgroundTool run({"-filename", "items.csv", "-tier", "2"}, ToolEnvironment(2), runDir);
  const std::optional<int> previewEnd = preview.Wait(std::chrono::seconds(60));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "the preview ended after %.1f s\n", seconds);
  EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.StandardError();
  ASSERT_TRUE(previewEnd.has_value()) << "the preview still waited after 60 s";
  // Rolled back, it says where and exits with 1; not rolled back, it previewed every row (some
  // of which the run may have stored first).
  const std::string errors = preview.StandardError();
  const bool rolledBack =
      errors.find("the server rolled the preview back here") != std::string::npos;
  if (rolledBack) {
    EXPECT_EQ(*previewEnd, 1) << errors;
  } else {
    EXPECT_LE(*previewEnd, 1) << errors;
  }
  EXPECT_TRUE(std::filesystem::exists(previewDir + "/page.html")) << errors;
  std::fprintf(stderr, "the preview was %srolled back\n", rolledBack ? "" : "not ");
}

}  // namespace
}  // namespace valdrith::testing

namespace valdrith::testing {
namespace {

// The first `rows` rows of ListOf(1).
std::string ShortList(int rows) {
  const std::string list = ListOf(1);
  size_t end = 0;
  for (int line = 0; line <= rows; ++line) end = list.find('\n', end) + 1;
  return list.substr(0, end);
}

// The report on a node that has not yet applied what another node committed (held back by a
// global read lock on it) waits until it has, instead of showing the run's rows as not stored.
// (The preview reads in the same way, but there the lock holds back its own writes as well.)
TEST_F(Cluster, TheReportOnALaggingNodeWaitsForWhatTheClusterCommitted) {
  LoadWorld();
  const std::string runDir = MakeWorkDir();
  const std::string reportDir = MakeWorkDir();
  WriteFile(runDir + "/items.csv", ShortList(20));
  WriteFile(reportDir + "/items.csv", ShortList(20));

  Admin(3).Sql("FLUSH TABLES WITH READ LOCK");
  const ToolRun run = RunTool({"-filename", "items.csv", "-tier", "2"}, ToolEnvironment(1), runDir);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  BackgroundTool report({"-filename", "items.csv", "-out", "page.html"}, ToolEnvironment(3),
                        reportDir, kReportBinary);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(report.Finished()) << "it read node 3 before node 3 had the run's rows: "
                                  << report.StandardError();
  Admin(3).Sql("UNLOCK TABLES");
  EXPECT_EQ(report.Wait(std::chrono::seconds(60)), 0) << report.StandardError();
  const std::string text = PageText(ReadFile(reportDir + "/page.html"));
  EXPECT_NE(text.find("Rows stored 20 Rows not stored 0"), std::string::npos)
      << text.substr(0, 2000);
}

}  // namespace
}  // namespace valdrith::testing
