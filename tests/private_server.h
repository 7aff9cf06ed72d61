#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/sql_client.h"

namespace valdrith::testing {

// A database server of a test's own (scripts/test-db.sh start DIR <options>), so that it may
// be started with TLS or killed; stopped by its process id when the test ends.
class PrivateServer {
 public:
  explicit PrivateServer(const std::string& options = "");
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  bool Started() const { return started_; }
  // A setting of the server's env file: DB_HOST, DB_USER, …, TEST_DB_CA.
  std::string Setting(const std::string& name) const;
  // The settings for running the tool against the server's world database.
  std::map<std::string, std::string> ToolEnvironment() const;

  // On the administrative connection. A server that did not start has none: each then fails
  // the test (as the start already did) and gives nothing.
  void Sql(const std::string& statements) const;
  std::vector<Row> Query(const std::string& query) const;
  std::optional<std::string> Value(const std::string& query) const;
  std::string SourceChecksums() const;

  // True once no other connection of the account is running a statement.
  bool WaitUntilIdle() const;
  // Kills the server outright, as a crash or an administrator's kill -9 would, and waits until
  // its port refuses connections.
  bool Kill();
  // Starts the killed server again on its port and data directory; true once it answers.
  bool Restart();

 private:
  std::string dir_;
  bool started_ = false;
  std::map<std::string, std::string> settings_;
  std::unique_ptr<SqlClient> admin_;
};

}  // namespace valdrith::testing
