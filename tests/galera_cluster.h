#pragma once

// A three-node Galera cluster of the cluster tests' own (scripts/galera-cluster.sh), started once
// for the tests of a suite and stopped at its end, and the world and lists that they run on.
// Skipped where galera-4 is not installed.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/sql_client.h"
#include "tests/tool_run.h"

namespace valdrith::testing {

using Environment = std::map<std::string, std::string>;

using Environment = std::map<std::string, std::string>;

constexpr const char* kGaleraProvider = "/usr/lib/galera/libgalera_smm.so";
constexpr int kNodes = 3;
constexpr int kRowsPerList = 800;
// Spells shared by the two lists: item n of the first list and item n of the second carry the
// same spells, so that the two runs, going at the same pace, copy and upsert the same spell
// copies at the same time, all through the run.
constexpr int kSharedSpells = 400;

// The settings of an env file written by the cluster script ("export NAME=value" lines).
Environment ReadEnvFile(const std::string& path);

// Armor items 1 to 2 × kRowsPerList, each with one to three slots naming spells of the shared
// pool, and columns the tool never models (prices, flags, description) that only a copy of the
// stored row carries along.
std::string WorldRows();

// The list of items `first` to `first + kRowsPerList - 1`, stronger copies one tier up.
std::string ListOf(int first);

// The lines of a run's log that say a row failed, or warn, at most 20 of them.
std::string FailureLines(const std::string& log);

int Count(const SqlClient& admin, const std::string& query);

// A three-node cluster for the tests of this file, started once and stopped at the end.
// A three-node cluster for the tests of a suite, started once and stopped at the end.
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

}  // namespace valdrith::testing
