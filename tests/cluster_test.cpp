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

#include "tests/page_text.h"
#include "tests/sql_client.h"
#include "tests/tool_run.h"

namespace valdrith::testing {
namespace {

using Environment = std::map<std::string, std::string>;

constexpr const char* kGaleraProvider = "/usr/lib/galera/libgalera_smm.so";
constexpr int kNodes = 3;
constexpr int kRowsPerList = 800;
// Spells shared by the two lists: item n of the first list and item n of the second carry the
// same spells, so that the two runs, going at the same pace, copy and upsert the same spell
// copies at the same time, all through the run.
constexpr int kSharedSpells = 400;

// The settings of an env file written by the cluster script ("export NAME=value" lines).
Environment ReadEnvFile(const std::string& path) {
  Environment settings;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    constexpr std::string_view kExport = "export ";
    if (!line.starts_with(kExport)) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    settings[line.substr(kExport.size(), equals - kExport.size())] = line.substr(equals + 1);
  }
  return settings;
}

std::string WorldRows();

// A three-node cluster for the tests of this file, started once and stopped at the end.
class Cluster : public ::testing::Test {
 public:
  // The tool's environment for node `node` (from 1).
  Environment ToolEnvironment(int node) const {
    Environment environment = nodes_[node - 1];
    environment["PATH"] = "/usr/bin:/bin";
    environment["TZ"] = "UTC";
    return environment;
  }

  SqlClient& Admin(int node) const { return *admins_[node - 1]; }

 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kGaleraProvider)) return;
    // The nodes run as the mysql user, which must reach their folders.
    std::string pattern = std::filesystem::temp_directory_path() / "valdrith-cluster-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    std::filesystem::permissions(pattern, std::filesystem::perms::others_exec |
                                              std::filesystem::perms::group_exec,
                                 std::filesystem::perm_options::add);
    dir_ = new std::string(pattern);
    const std::string script = std::string(VALDRITH_SOURCE_DIR) + "/scripts/galera-cluster.sh";
    const auto started = std::chrono::steady_clock::now();
    // A joining node's state transfer now and then fails to start on a busy machine (its rsync
    // daemon ends at once); the script then stops what it started, and the cluster is started
    // afresh, up to three times.
    for (int attempt = 1; attempt <= 3; ++attempt) {
      std::filesystem::remove_all(*dir_ + "/cluster");
      startStatus_ = std::system(fmt::format("bash {} start {} >>{}/start.log 2>&1", script,
                                             *dir_ + "/cluster", *dir_)
                                     .c_str());
      if (startStatus_ == 0) break;
    }
    startSeconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }

  static void TearDownTestSuite() {
    if (dir_ == nullptr) return;
    const std::string script = std::string(VALDRITH_SOURCE_DIR) + "/scripts/galera-cluster.sh";
    (void)std::system(
        fmt::format("bash {} stop {}/cluster >/dev/null 2>&1", script, *dir_).c_str());
    std::filesystem::remove_all(*dir_);
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "galera-4 is not installed (" << kGaleraProvider << ")";
    ASSERT_EQ(startStatus_, 0) << "the cluster did not start: " << ReadFile(*dir_ + "/start.log");
    std::fprintf(stderr, "the cluster started in %.1f s\n", startSeconds_);
    for (int node = 1; node <= kNodes; ++node) {
      nodes_.push_back(ReadEnvFile(fmt::format("{}/cluster/node{}/env", *dir_, node)));
      const Environment& settings = nodes_.back();
      admins_.push_back(std::make_unique<SqlClient>(settings.at("DB_HOST"), settings.at("DB_USER"),
                                                    settings.at("DB_PASSWORD"), "world"));
      ASSERT_TRUE(admins_.back()->Connected());
      // Reads on each node wait until it has applied what the cluster committed before them.
      admins_.back()->Sql("SET SESSION wsrep_sync_wait = 1");
    }
    // Each test starts from an empty world, also when the tests share one cluster.
    Admin(1).Sql(
        "DELETE FROM item_template; DELETE FROM spell_dbc; DELETE FROM item_template_new_vendor; "
        "DELETE FROM spells_new_vendor");
  }

  // Loads WorldRows() on node 1 and waits until every node has applied it: a run on a node
  // that has not would find no source items.
  void LoadWorld() const {
    Admin(1).Sql(WorldRows());
    for (int node = 2; node <= kNodes; ++node) {
      EXPECT_EQ(Admin(node).Value("SELECT COUNT(*) FROM item_template"),
                std::to_string(2 * kRowsPerList));
    }
  }

  static std::string* dir_;
  static int startStatus_;
  static double startSeconds_;
  std::vector<Environment> nodes_;
  std::vector<std::unique_ptr<SqlClient>> admins_;
};

std::string* Cluster::dir_ = nullptr;
int Cluster::startStatus_ = -1;
double Cluster::startSeconds_ = 0;

// Armor items 1 to 2 × kRowsPerList, each with one to three slots naming spells of the shared
// pool, and columns the tool never models (prices, flags, description) that only a copy of the
// stored row carries along.
std::string WorldRows() {
  return fmt::format(
      "INSERT INTO spell_dbc (ID, name_lang_enUS, Description_Lang_enUS, Effect_1, "
      "EffectAura_1, EffectBasePoints_1, ManaCost, SchoolMask) "
      "SELECT 5000 + seq, CONCAT('Shared Ward ', seq + 10), 'Absorbs damage.', 6, 22, seq + 9, "
      "100 + seq, 4 FROM seq_1_to_{0};"
      "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, "
      "requiredLevel, inventoryType, armor, material, statsCount, stat_type1, stat_value1, "
      "spellid_1, spelltrigger_1, spellid_2, spelltrigger_2, spellid_3, spelltrigger_3, "
      "BuyPrice, SellPrice, flags, description) "
      "SELECT seq, CONCAT('Cluster Mantle ', seq), 4, 1 + seq % 4, 3, 100 + seq % 50, 60, 3, "
      "50 + seq % 200, 1, 1, 7, 10 + seq % 20, "
      "5001 + seq % {0}, 1, IF(seq % 3 >= 1, 5001 + (seq * 7) % {0}, 0), 1, "
      "IF(seq % 3 = 2, 5001 + (seq * 13) % {0}, 0), 1, "
      "1000 + seq, 200 + seq, 64 + seq, CONCAT('kept ', seq) FROM seq_1_to_{1}",
      kSharedSpells, 2 * kRowsPerList);
}

// The list of items `first` to `first + kRowsPerList - 1`, stronger copies one tier up.
std::string ListOf(int first) {
  std::string list = "entry,name,ItemLevel,Quality\n";
  for (int item = first; item < first + kRowsPerList; ++item) {
    list += fmt::format("{},Cluster Mantle {} of valour,{},4\n", 2'000'000 + item, item,
                        160 + item % 40);
  }
  return list;
}

// The lines of a run's log that say a row failed, or warn, at most 20 of them.
std::string FailureLines(const std::string& log) {
  std::string lines;
  int kept = 0;
  for (const std::string& message : LogMessages(log)) {
    if (kept == 20) break;
    if (!message.starts_with("Failed") && !message.starts_with("Warning")) continue;
    lines += message + "\n";
    ++kept;
  }
  return lines;
}

int Count(const SqlClient& admin, const std::string& query) {
  return std::stoi(admin.Value(query).value_or("-1"));
}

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

namespace valdrith::testing {
namespace {

// Node 3's wsrep status variable `name` (wsrep_ready, wsrep_local_state_comment), read with
// SHOW, which a node outside the primary component still answers.
std::string StatusOf(const SqlClient& admin, const std::string& name) {
  const std::vector<Row> rows = admin.Query("SHOW GLOBAL STATUS LIKE '" + name + "'");
  return rows.empty() || rows[0].size() < 2 ? "" : rows[0][1].value_or("");
}

// Takes node 3 out of the primary component (it then refuses statements with 1047 and says
// wsrep_ready OFF, but still takes logins), or lets it back in and waits until it is synced.
void IsolateNode3(const Cluster& cluster, bool isolated) {
  cluster.Admin(3).Sql(fmt::format("SET GLOBAL wsrep_provider_options = 'gmcast.isolate = {}'",
                                   isolated ? 1 : 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (isolated ? StatusOf(cluster.Admin(3), "wsrep_ready") != "OFF"
                  : StatusOf(cluster.Admin(3), "wsrep_local_state_comment") != "Synced") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "node 3 did not change";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// DB_HOST names node 3 first. Out of the primary component before the run, node 3 takes
// logins but no statement: the run goes to node 1 at start. Taken out in the middle of the run,
// its sessions count as lost and the run goes on at node 1, not back at node 3. Either way no
// row fails, and node 1 holds every row.
TEST_F(Cluster, ANodeOutsideThePrimaryComponentHandsTheRunToTheNextHost) {
  LoadWorld();
  const std::string node1 = ToolEnvironment(1).at("DB_HOST");
  const std::string node3 = ToolEnvironment(3).at("DB_HOST");
  for (const bool midRun : {false, true}) {
    SCOPED_TRACE(midRun ? "isolated in the middle of the run" : "isolated before the run");
    Admin(1).Sql("DELETE FROM item_template_new_vendor; DELETE FROM spells_new_vendor");
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", ListOf(1));
    Environment environment = ToolEnvironment(1);
    environment["DB_HOST"] = node3 + "," + node1;
    environment["DB_CONNECTIONS"] = "2";
    if (!midRun) IsolateNode3(*this, true);
    BackgroundTool run({"-filename", "items.csv", "-tier", "2"}, environment, dir);
    if (midRun) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (Count(Admin(1), "SELECT COUNT(*) FROM item_template_new_vendor") < 50) {
        ASSERT_FALSE(run.Finished()) << run.StandardError();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << run.StandardError();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      IsolateNode3(*this, true);
    }
    const std::optional<int> exitCode = run.Wait(std::chrono::seconds(180));
    const std::string log = run.StandardError();
    IsolateNode3(*this, false);
    ASSERT_TRUE(exitCode) << log;
    EXPECT_EQ(*exitCode, 0) << log;
    EXPECT_EQ(FailureLines(log), "");
    EXPECT_EQ(Count(Admin(1), "SELECT COUNT(*) FROM item_template_new_vendor"), kRowsPerList);
    int backOnNode1 = 0;
    for (const std::string& message : LogMessages(log)) {
      EXPECT_FALSE(message.starts_with("Connected to the database again, at " + node3))
          << message;
      backOnNode1 += message.starts_with("Connected to the database again, at " + node1) ? 1 : 0;
    }
    // Each connection that was on node 3 comes back once, on node 1.
    if (midRun) {
      EXPECT_GE(backOnNode1, 1) << log;
    } else {
      EXPECT_EQ(backOnNode1, 0) << log;
    }
  }
}

}  // namespace
}  // namespace valdrith::testing
