// DB_HOST naming two nodes of a Galera cluster, the first killed outright in the middle of a
// run: the run goes on at the second, and every row whose commit went to the first node is
// settled there: every row stored once, logged stored once, no failed commit, and a
// destination trigger that counts its firings counts each row once.
//
// Each test starts its own cluster, and is skipped where galera-4 is not installed.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/galera_cluster.h"
#include "tests/tool_run.h"

namespace valdrith::testing {
namespace {

constexpr int kRows = 1200;

class ClusterLostNode : public Cluster {
 protected:
  // Armor items with a spell each (out of 100), counting triggers on the item destination,
  // applied on every node before the run (in place of the fixture's own world).
  void LoadWorld() const {
    Admin(1).Sql(fmt::format(
        "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, EffectBasePoints_1) "
        "SELECT 5000 + seq, CONCAT('Ward ', seq + 10), 6, 22, seq + 9 FROM seq_1_to_100;"
        "INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, armor, "
        "spellid_1) SELECT seq, CONCAT('Mantle ', seq), 4, 1 + seq % 4, 3, 100 + seq % 50, "
        "50 + seq % 200, 5001 + seq % 100 FROM seq_1_to_{};"
        "CREATE TABLE IF NOT EXISTS firings (id INT NOT NULL, what VARCHAR(8) NOT NULL, "
        "n INT NOT NULL AUTO_INCREMENT PRIMARY KEY) ENGINE=InnoDB;"
        "DELETE FROM firings",
        kRows));
    for (const char* event : {"INSERT", "UPDATE"}) {
      Admin(1).Sql(fmt::format("CREATE TRIGGER IF NOT EXISTS count_{0} AFTER {0} ON "
                               "item_template_new_vendor FOR EACH ROW INSERT INTO firings (id, "
                               "what) VALUES (NEW.entry, '{0}')",
                               event));
    }
    EXPECT_EQ(Admin(2).Value("SELECT COUNT(*) FROM item_template"), std::to_string(kRows));
  }

  // A run on `connections` with DB_HOST naming nodes 1 and 2; node 1 is killed once 200 rows
  // are logged stored.
  void RunAndKillTheFirstNode(const std::string& connections) {
    LoadWorld();
    std::string list = "entry,name,ItemLevel\n";
    for (int item = 1; item <= kRows; ++item) {
      list += fmt::format("{},New Mantle {},{}\n", 2'000'000 + item, item, 150 + item % 30);
    }
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", list);
    Environment environment = ToolEnvironment(1);
    environment["DB_HOST"] = ToolEnvironment(1).at("DB_HOST") + "," + ToolEnvironment(2).at("DB_HOST");
    environment["DB_CONNECTIONS"] = connections;
    BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (CountStored(LogMessages(tool.StandardError())) < 200) {
      ASSERT_FALSE(tool.Finished()) << tool.StandardError();
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << tool.StandardError();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const pid_t node1 = std::stoi(ReadFile(fmt::format("{}/cluster/node1/pid", *dir_)));
    ASSERT_EQ(kill(node1, SIGKILL), 0);

    const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(120));
    const std::string standardError = tool.StandardError();
    ASSERT_TRUE(exitCode) << standardError;
    EXPECT_EQ(*exitCode, 0) << standardError;
    std::map<std::string, int> stored;
    for (const std::string& message : LogMessages(standardError)) {
      EXPECT_FALSE(message.starts_with("Failed to commit")) << message;
      EXPECT_EQ(message.find("fate is not known"), std::string::npos) << message;
      if (message.starts_with("Successfully wrote item ")) ++stored[message];
    }
    EXPECT_EQ(stored.size(), static_cast<size_t>(kRows)) << standardError;
    for (const auto& [line, times] : stored) EXPECT_EQ(times, 1) << line;
    const SqlClient& node2 = Admin(2);
    EXPECT_EQ(node2.Value("SELECT COUNT(*) FROM item_template_new_vendor"), std::to_string(kRows));
    // Each row's item copy fires the insert trigger once and its upsert the update trigger
    // once, in the row's transaction: a row run again after it was stored would fire twice.
    EXPECT_EQ(node2.Query("SELECT id, what, COUNT(*) FROM firings GROUP BY id, what HAVING "
                          "COUNT(*) <> 1 LIMIT 5"),
              std::vector<Row>{});
    EXPECT_EQ(node2.Value("SELECT COUNT(*) FROM firings"), std::to_string(2 * kRows));
  }

  static int CountStored(const std::vector<std::string>& messages) {
    int count = 0;
    for (const std::string& message : messages) count += message.starts_with("Successfully wrote");
    return count;
  }
};

TEST_F(ClusterLostNode, TheFirstNodeKilledMidRunCostsNoRowOnOneConnection) {
  RunAndKillTheFirstNode("1");
}

TEST_F(ClusterLostNode, TheFirstNodeKilledMidRunCostsNoRowOnEightConnections) {
  RunAndKillTheFirstNode("8");
}

}  // namespace
}  // namespace valdrith::testing
