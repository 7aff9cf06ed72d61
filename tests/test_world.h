#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/db/mysql/connection.h"

namespace valdrith::testing {

using Row = std::vector<std::optional<std::string>>;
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

  // A new tool connection to this world (also kept as the process-wide handle).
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
  MYSQL* admin_ = nullptr;
};

// The built programs.
inline const std::string kToolBinary = VALDRITH_BINARY;
inline const std::string kReportBinary = VALDRITH_REPORT_BINARY;

struct ToolRun {
  int exitCode = -1;
  std::string standardOutput;
  std::string standardError;
  // The message part of each log line (after "<date> <time> <file>:<line>: ").
  std::vector<std::string> messages;
};

// The argument and environment vectors for executing a built program (the tool unless told):
// the environment given, plus the sanitizer settings of the test process, if any.
class ToolCommand {
 public:
  ToolCommand(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& environment,
              const std::string& binary = kToolBinary);
  char* const* Argv() { return argv_.data(); }
  char* const* Envp() { return envp_.data(); }

 private:
  std::vector<std::string> argStorage_;
  std::vector<std::string> envStorage_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Starts the built tool with the arguments in `workDir` with exactly `environment`, its
// standard input and output on /dev/null and its standard error into `errorPath`; gives its
// process id.
pid_t StartTool(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment, const std::string& workDir,
                const std::string& errorPath);

// The exit status that a wait status stands for (128 + the signal for a killed process).
int ExitCodeOf(int waitStatus);

// Runs the built tool with the arguments in `workDir` with exactly `environment`.
ToolRun RunTool(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment, const std::string& workDir);

// The same for any built program, keeping its standard output too.
ToolRun RunProgram(const std::string& binary, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment,
                   const std::string& workDir);

// Writes `list` as items.csv in `workDir` and runs the tool on it against `world`, with
// "-filename items.csv" and then `extraArgs`.
ToolRun RunOnList(const TestWorld& world, const std::string& workDir, const std::string& list,
                  const std::vector<std::string>& extraArgs = {});

// A fresh empty directory, three levels deep below a temporary folder, so that "../../.env"
// from it lies inside that folder.
std::string MakeWorkDir();

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// The message part of each log line of a standard error text.
std::vector<std::string> LogMessages(const std::string& standardError);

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

}  // namespace valdrith::testing
