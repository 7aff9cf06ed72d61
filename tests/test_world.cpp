/*
 * Gives a test its own database on a running server and the helpers to fill it, run the tool
 * against it and inspect the result. The server's address and account come from environment
 * variables, and the same configuration serves the administrative session, in-process connections
 * and the environment of a tool process. The administrative session lives as long as the
 * TestWorld, and fixtures, queries and the final drop go through it. Other helpers read the
 * counters of a tool connection or watch the server's process list while a tool runs in the
 * background.
 */
#include "tests/test_world.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mysqld_error.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "internal/platform/test_log_capture.h"
#include "tests/raw_connection.h"

namespace valdrith::testing {

namespace {

// A missing variable fails the test without ending it: the caller goes on with an empty value.
std::string RequiredEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    ADD_FAILURE() << name << " is not set: run the tests with scripts/test.sh, which starts the "
                  << "throwaway world-database server";
    return "";
  }
  return value;
}

}  // namespace

// The process id and a process-wide counter keep names apart between parallel test processes and
// within one: process 4711 makes t4711_0, then t4711_1. The USE in the first batch matters later,
// since unqualified table names and DATABASE() in RowOf depend on it.
TestWorld::TestWorld() {
  static std::atomic<int> counter{0};
  name_ = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  const auto config = Config();
  admin_ = std::make_unique<SqlClient>(config.Host, config.User, config.Password, "");
  if (!admin_->Connected()) return;
  Sql("DROP DATABASE IF EXISTS " + name_ + "; CREATE DATABASE " + name_ + "; USE " + name_);
  Sql(ReadFile(VALDRITH_SCHEMA_SQL));
}

// The process-wide handle that Connect leaves behind is cleared before its database is dropped.
TestWorld::~TestWorld() {
  db::mysql::SetMySql(nullptr);
  if (!admin_->Connected()) return;
  const std::string drop = "DROP DATABASE IF EXISTS " + name_;
  // Only a drop that failed to remove the database directory goes on to the clean-up. Any other
  // result, success included, ends here.
  if (Send(admin_->Connection(), drop) != ER_DB_DROP_RMDIR) return;
  // Sessions that create a table's second trigger while others do the same can leave a backup
  // file of the trigger definitions behind, which the server then cannot drop: on the
  // throwaway server of the test scripts, those strays are removed and the drop is tried again.
  if (const char* server = std::getenv("TEST_DB_DIR")) {
    const std::filesystem::path directory = std::filesystem::path(server) / "data" / name_;
    // With an error code, a directory that cannot be opened gives an empty loop instead of an
    // exception out of the destructor.
    std::error_code ignored;
    for (const auto& file : std::filesystem::directory_iterator(directory, ignored)) {
      if (file.path().extension() == ".TRG-") std::filesystem::remove(file.path(), ignored);
    }
  }
  admin_->Sql(drop);
}

db::mysql::MySqlConfig TestWorld::Config() const {
  return {RequiredEnv("DB_HOST"), RequiredEnv("DB_USER"), RequiredEnv("DB_PASSWORD"), name_};
}

// A failed connection gives nullptr, which the caller has to check. If only the autocommit
// statement fails, the test is marked as failed but the connection is still returned.
std::shared_ptr<db::mysql::MySqlDb> TestWorld::Connect() const {
  auto db = db::mysql::Connect(Config());
  if (!db) {
    ADD_FAILURE() << db.error().Message();
    return nullptr;
  }
  // The tool's session has autocommit off and brackets each row in a transaction; an
  // operation tested alone is stored as it ends.
  if (auto on = (*db)->Query("SET SESSION autocommit = 1"); !on) {
    ADD_FAILURE() << on.error().Message();
  }
  return *db;
}

void TestWorld::Sql(const std::string& statements) const { admin_->Sql(statements); }

std::vector<Row> TestWorld::Query(const std::string& query) const { return admin_->Query(query); }

std::optional<std::string> TestWorld::Value(const std::string& query) const {
  return admin_->Value(query);
}

// SELECT * returns columns in table order, so sorting the names by ORDINAL_POSITION makes name i
// belong to value i: (entry, name) with (7, Cap) gives entry = 7 and name = Cap. No match, or more
// than one, fails the test and returns an empty map.
RowByColumn TestWorld::RowOf(const std::string& table, const std::string& where) const {
  const auto columns = Query(
      "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME = '" + table + "' ORDER BY ORDINAL_POSITION");
  const auto rows = Query("SELECT * FROM " + table + " WHERE " + where);
  RowByColumn row;
  if (rows.size() != 1) {
    ADD_FAILURE() << rows.size() << " rows in " << table << " where " << where;
    return row;
  }
  for (size_t i = 0; i < columns.size(); ++i) row[*columns[i][0]] = rows[0][i];
  return row;
}

std::string TestWorld::SourceChecksums() const { return admin_->SourceChecksums(); }

std::map<std::string, std::string> TestWorld::ToolEnvironment() const {
  const auto config = Config();
  return {{"DB_HOST", config.Host},
          {"DB_USER", config.User},
          {"DB_PASSWORD", config.Password},
          {"DB_NAME", config.Database},
          {"PATH", "/usr/bin:/bin"},
          {"TZ", "UTC"}};
}

std::vector<std::string> Logged(const std::function<void()>& action) {
  return platform::testing_support::LoggedMessages(action);
}

// Gives -1 when the query fails or no variable matches. The name is a LIKE pattern, of which only
// the first match is read; row[1] is the value beside the variable's name.
int64_t SessionStatus(db::mysql::MySqlDb& db, const std::string& name) {
  MYSQL* connection = db.Connection();
  const std::string query = "SHOW SESSION STATUS LIKE '" + name + "'";
  if (mysql_real_query(connection, query.data(), query.size()) != 0) {
    ADD_FAILURE() << mysql_error(connection);
    return -1;
  }
  MYSQL_RES* result = mysql_store_result(connection);
  MYSQL_ROW row = result == nullptr ? nullptr : mysql_fetch_row(result);
  const int64_t value = row == nullptr ? -1 : std::stoll(row[1]);
  if (result != nullptr) mysql_free_result(result);
  return value;
}

// Makes three status queries, which the server counts too. The constructor's call takes reads_
// from -1 to 0, so reads_ is the number of calls since start_ was taken, and Sent subtracts three
// for each.
int64_t SentCounter::Total() {
  ++reads_;
  return SessionStatus(db_, "Questions") + SessionStatus(db_, "Com_stmt_prepare") +
         SessionStatus(db_, "Com_stmt_execute");
}

// The relative file name works because the tool runs in workDir.
ToolRun RunOnList(const TestWorld& world, const std::string& workDir, const std::string& list,
                  const std::vector<std::string>& extraArgs) {
  WriteFile(workDir + "/items.csv", list);
  std::vector<std::string> args{"-filename", "items.csv"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return RunTool(args, world.ToolEnvironment(), workDir);
}

// Polls every 5 ms on the administrative session, the one that CONNECTION_ID() leaves out; a
// session from Connect can still match. The condition goes into the SQL as written.
std::optional<std::string> SessionWhere(const TestWorld& world, const std::string& condition,
                                        BackgroundTool& tool) {
  const std::string query = fmt::format(
      "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND DB = '{}' "
      "AND {} LIMIT 1",
      world.Name(), condition);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && !tool.Finished()) {
    const std::vector<Row> rows = world.Query(query);
    if (!rows.empty() && rows[0][0]) return rows[0][0];
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// For a count of 2, the insert ends in the tuples of Item 1 and Item 2 with one comma between
// them, and the list holds "2000001,Row 1,200" and "2000002,Row 2,200" under its header. The count
// must be at least 1, as VALUES without a tuple is not a valid statement.
ArmorRows PlainArmorRows(int count) {
  ArmorRows rows{"INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, "
                 "armor) VALUES ",
                 "entry,name,ItemLevel\n"};
  for (int n = 1; n <= count; ++n) {
    rows.insert += fmt::format("{}({}, 'Item {}', 4, 4, 3, 100, 500)", n == 1 ? "" : ",", n, n);
    rows.list += fmt::format("{},Row {},200\n", 2'000'000 + n, n);
  }
  return rows;
}

}  // namespace valdrith::testing
