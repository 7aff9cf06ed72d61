#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "tests/sql_client.h"
#include "tests/tool_run.h"

namespace valdrith::testing {

using RowByColumn = std::map<std::string, std::optional<std::string>>;

// A fresh world database on the throwaway server, with the test world schema loaded, for one
// test; dropped when the test ends.
class TestWorld {
 public:
  TestWorld();
  ~TestWorld();
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;

  const std::string& Name() const { return name_; }
  db::mysql::MySqlConfig Config() const;

  // A new tool connection to this world (also kept as the process-wide handle), with autocommit
  // on, so that an operation tested alone is stored as it ends.
  std::shared_ptr<db::mysql::MySqlDb> Connect() const;

  // Runs statements (several, separated by ";") on an administrative connection; fails the
  // test on an error.
  void Sql(const std::string& statements) const;
  // The rows of a query, each value as text or nullopt for NULL.
  std::vector<Row> Query(const std::string& query) const;
  // The single value of a one-row, one-column query.
  std::optional<std::string> Value(const std::string& query) const;
  // Every column of the one row of `table` that `where` selects, by column name.
  RowByColumn RowOf(const std::string& table, const std::string& where) const;
  // CHECKSUM TABLE of the two source tables.
  std::string SourceChecksums() const;

  // The environment for running the tool against this world.
  std::map<std::string, std::string> ToolEnvironment() const;

 private:
  std::string name_;
  std::unique_ptr<SqlClient> admin_;
};

// The id of a session of the world other than the test's own whose processlist row meets
// `condition` (say "INFO LIKE 'SET @held%'"), once one does; none when `tool` ends first or
// 30 seconds pass.
std::optional<std::string> SessionWhere(const TestWorld& world, const std::string& condition,
                                        BackgroundTool& tool);

// Writes `list` as items.csv in `workDir` and runs the tool on it against `world`, with
// "-filename items.csv" and then `extraArgs`.
ToolRun RunOnList(const TestWorld& world, const std::string& workDir, const std::string& list,
                  const std::vector<std::string>& extraArgs = {});

// The message parts of the log lines that `action` writes in this process.
std::vector<std::string> Logged(const std::function<void()>& action);

// A value of the tool connection's own session status: it counts only what that connection
// sent or holds.
int64_t SessionStatus(db::mysql::MySqlDb& db, const std::string& name);

// Statements and prepared-statement executions that reach the server on the tool's
// connection from now on, not counting the status queries themselves.
class SentCounter {
 public:
  explicit SentCounter(db::mysql::MySqlDb& db) : db_(db) { start_ = Total(); }
  int64_t Sent() { return Total() - start_ - reads_ * 3; }

 private:
  int64_t Total();
  db::mysql::MySqlDb& db_;
  int64_t start_ = 0;
  int64_t reads_ = -1;
};

// A plain world for runs whose rows only need to be many: armor items 1 to n, and the list that
// makes a stronger copy of each (entry + 2,000,000, "Row n", item level 200).
struct ArmorRows {
  std::string insert;  // the INSERT of the source items
  std::string list;    // the item list file
};

ArmorRows PlainArmorRows(int count);

}  // namespace valdrith::testing
