/*
 * Runs a database server for one test by calling a shell script through std::system. The
 * constructor makes a temporary directory, has the script start the server there, reads the
 * settings from the env file in it and opens the administrative connection that the statement
 * methods share. That connection is null after a failed start and between Kill and Restart; the
 * statement methods then fail the test and return nothing or an empty value. Restart reuses the
 * settings read at construction, and the destructor closes the connection before it stops the
 * server.
 */
#include "tests/private_server.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "internal/db/mysql/connection.h"
#include "tests/tool_run.h"

namespace valdrith::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string TestDbScript() {
  // Goes up two levels from the schema file and down into scripts: /r/sql/schema.sql would give
  // /r/scripts/test-db.sh.
  return (fs::path(VALDRITH_SCHEMA_SQL).parent_path().parent_path() / "scripts" / "test-db.sh")
      .string();
}

}  // namespace

PrivateServer::PrivateServer(const std::string& options) {
  std::string pattern = (fs::temp_directory_path() / "valdrith-private-db-XXXXXX").string();
  dir_ = mkdtemp(pattern.data());
  // The options are left unquoted so that the shell splits them into separate arguments; the paths
  // are quoted to stay whole.
  const std::string command = fmt::format("'{}' start '{}' {} >/dev/null 2>'{}/start.log'",
                                          TestDbScript(), dir_, options, dir_);
  started_ = std::system(command.c_str()) == 0;
  if (!started_) {
    ADD_FAILURE() << "the private server did not start: " << ReadFile(dir_ + "/start.log");
    return;
  }
  std::istringstream env(ReadFile(dir_ + "/env"));
  std::string line;
  while (std::getline(env, line)) {
    const auto equals = line.find('=');
    if (line.starts_with("export ") && equals != std::string::npos) {
      // "export " is 7 characters long, so in "export DB_NAME=w" the equals sign is at 14, the
      // name is the 7 characters from 7 on, and the value is "w". The split is at the first equals
      // sign, so a value may contain others.
      settings_[line.substr(7, equals - 7)] = line.substr(equals + 1);
    }
  }
  admin_ = std::make_unique<SqlClient>(settings_["DB_HOST"], settings_["DB_USER"],
                                       settings_["DB_PASSWORD"], settings_["DB_NAME"],
                                       Tls::kWhenOffered);
}

PrivateServer::~PrivateServer() {
  admin_.reset();
  const std::string command = fmt::format("'{}' stop '{}' >/dev/null 2>&1", TestDbScript(), dir_);
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot stop the private server";
  // With an error code remove_all reports a failure there and does not throw, which would end the
  // process from inside a destructor.
  std::error_code ignored;
  fs::remove_all(dir_, ignored);  // what a server that failed to start left
}

namespace {

// ADD_FAILURE records the failure but lets the test run on, so callers still have to return
// something without touching the null connection.
bool Absent(const std::unique_ptr<SqlClient>& admin) {
  if (admin == nullptr) ADD_FAILURE() << "the private server did not start: no statement runs";
  return admin == nullptr;
}

}  // namespace

void PrivateServer::Sql(const std::string& statements) const {
  if (!Absent(admin_)) admin_->Sql(statements);
}

std::vector<Row> PrivateServer::Query(const std::string& query) const {
  return Absent(admin_) ? std::vector<Row>() : admin_->Query(query);
}

std::optional<std::string> PrivateServer::Value(const std::string& query) const {
  return Absent(admin_) ? std::nullopt : admin_->Value(query);
}

std::string PrivateServer::SourceChecksums() const {
  return Absent(admin_) ? std::string() : admin_->SourceChecksums();
}

std::string PrivateServer::Setting(const std::string& name) const {
  const auto found = settings_.find(name);
  return found == settings_.end() ? std::string() : found->second;
}

std::map<std::string, std::string> PrivateServer::ToolEnvironment() const {
  std::map<std::string, std::string> environment;
  for (const char* name : {"DB_HOST", "DB_USER", "DB_PASSWORD", "DB_NAME"}) {
    environment[name] = Setting(name);
  }
  environment["PATH"] = "/usr/bin:/bin";
  environment["TZ"] = "UTC";
  return environment;
}

bool PrivateServer::WaitUntilIdle() const {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // The connection that asks is itself running a statement, so it is left out of the count;
  // otherwise the answer would never be 0. Connections in 'Sleep' are open but idle.
  const std::string busy = fmt::format(
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND "
      "USER = '{}' AND COMMAND <> 'Sleep'",
      settings_.at("DB_USER"));
  while (Clock::now() < deadline) {
    const std::vector<Row> rows = Query(busy);
    if (!rows.empty() && rows[0][0] == "0") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool PrivateServer::Kill() {
  const pid_t pid = static_cast<pid_t>(std::stol(ReadFile(dir_ + "/pid")));
  if (kill(pid, SIGKILL) != 0) return false;
  admin_.reset();
  const auto address = db::mysql::ParseHost(settings_["DB_HOST"]);
  if (!address) return false;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    MYSQL* probe = mysql_init(nullptr);
    // Without this the client library may use a Unix socket for localhost, and the probe would say
    // nothing about the port.
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(probe, MYSQL_OPT_PROTOCOL, &protocol);
    // Being turned away also counts as reached: "nobody" with a wrong password gets an access
    // error from a server that is still up. Only errors 2002 and 2003 end the wait.
    const bool reached =
        mysql_real_connect(probe, address->host.c_str(), "nobody", "x", nullptr, address->port,
                           nullptr, 0) != nullptr ||
        (mysql_errno(probe) != 2002 && mysql_errno(probe) != 2003);  // cannot connect at all
    mysql_close(probe);
    if (!reached) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace valdrith::testing

namespace valdrith::testing {

bool PrivateServer::Restart() {
  // Appends to start.log, so the messages of the first start are kept for the failure text below.
  const std::string command = fmt::format("'{}' restart '{}' >/dev/null 2>>'{}/start.log'",
                                          TestDbScript(), dir_, dir_);
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "the private server did not start again: " << ReadFile(dir_ + "/start.log");
    return false;
  }
  admin_ = std::make_unique<SqlClient>(settings_["DB_HOST"], settings_["DB_USER"],
                                       settings_["DB_PASSWORD"], settings_["DB_NAME"],
                                       Tls::kWhenOffered);
  return true;
}

}  // namespace valdrith::testing
