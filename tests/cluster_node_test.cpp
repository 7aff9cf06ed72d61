// A node of the cluster taken out of the primary component (scripts/galera-cluster.sh): it still
// takes logins, but no statement, and the run goes on at the next host of DB_HOST.
//
// The test starts its own cluster, and is skipped where galera-4 is not installed.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/galera_cluster.h"
#include "tests/tool_run.h"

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
