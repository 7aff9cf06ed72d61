#include "tests/test_world.h"

#include "internal/platform/test_log_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace valdrith::testing {

namespace {

std::string RequiredEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    ADD_FAILURE() << name << " is not set: run the tests with scripts/test.sh, which starts the "
                  << "throwaway world-database server";
    return "";
  }
  return value;
}

void Drain(MYSQL* connection) {
  do {
    if (MYSQL_RES* result = mysql_store_result(connection)) mysql_free_result(result);
  } while (mysql_next_result(connection) == 0);
}

}  // namespace

TestWorld::TestWorld() {
  static std::atomic<int> counter{0};
  name_ = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  const auto config = Config();
  admin_ = mysql_init(nullptr);
  const unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(admin_, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(admin_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  const std::string host = config.Host.substr(0, config.Host.rfind(':'));
  const unsigned int port =
      static_cast<unsigned int>(std::stoul(config.Host.substr(config.Host.rfind(':') + 1)));
  if (mysql_real_connect(admin_, host.c_str(), config.User.c_str(), config.Password.c_str(),
                         nullptr, port, nullptr, CLIENT_MULTI_STATEMENTS) == nullptr) {
    ADD_FAILURE() << "cannot reach the test server: " << mysql_error(admin_);
    return;
  }
  Sql("DROP DATABASE IF EXISTS " + name_ + "; CREATE DATABASE " + name_ + "; USE " + name_);
  Sql(ReadFile(VALDRITH_SCHEMA_SQL));
}

TestWorld::~TestWorld() {
  db::mysql::SetMySql(nullptr);
  if (admin_ != nullptr) {
    mysql_query(admin_, ("DROP DATABASE IF EXISTS " + name_).c_str());
    mysql_close(admin_);
  }
}

db::mysql::MySqlConfig TestWorld::Config() const {
  return {RequiredEnv("DB_HOST"), RequiredEnv("DB_USER"), RequiredEnv("DB_PASSWORD"), name_};
}

std::shared_ptr<db::mysql::MySqlDb> TestWorld::Connect() const {
  auto db = db::mysql::Connect(Config());
  if (!db) {
    ADD_FAILURE() << db.error().Message();
    return nullptr;
  }
  return *db;
}

void TestWorld::Sql(const std::string& statements) const {
  if (mysql_real_query(admin_, statements.data(), statements.size()) != 0) {
    ADD_FAILURE() << "SQL failed: " << mysql_error(admin_) << "\n" << statements;
    return;
  }
  do {
    if (MYSQL_RES* result = mysql_store_result(admin_)) mysql_free_result(result);
    if (mysql_errno(admin_) != 0) {
      ADD_FAILURE() << "SQL failed: " << mysql_error(admin_) << "\n" << statements;
      Drain(admin_);
      return;
    }
  } while (mysql_next_result(admin_) == 0);
  if (mysql_errno(admin_) != 0) ADD_FAILURE() << "SQL failed: " << mysql_error(admin_);
}

std::vector<Row> TestWorld::Query(const std::string& query) const {
  std::vector<Row> rows;
  if (mysql_real_query(admin_, query.data(), query.size()) != 0) {
    ADD_FAILURE() << "query failed: " << mysql_error(admin_) << "\n" << query;
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(admin_);
  if (result == nullptr) return rows;
  const unsigned int columns = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    Row values;
    for (unsigned int i = 0; i < columns; ++i) {
      values.push_back(row[i] == nullptr ? std::nullopt
                                         : std::optional<std::string>(std::string(row[i], lengths[i])));
    }
    rows.push_back(std::move(values));
  }
  mysql_free_result(result);
  Drain(admin_);
  return rows;
}

std::optional<std::string> TestWorld::Value(const std::string& query) const {
  const auto rows = Query(query);
  if (rows.size() != 1 || rows[0].size() != 1) {
    ADD_FAILURE() << "expected one value from: " << query << " (got " << rows.size() << " rows)";
    return std::nullopt;
  }
  return rows[0][0];
}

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

std::string TestWorld::SourceChecksums() const {
  std::string checksums;
  for (const auto& row : Query("CHECKSUM TABLE item_template, spell_dbc")) {
    checksums += row[0].value_or("") + "=" + row[1].value_or("NULL") + ";";
  }
  return checksums;
}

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

int64_t SentCounter::Total() {
  ++reads_;
  return SessionStatus(db_, "Questions") + SessionStatus(db_, "Com_stmt_prepare") +
         SessionStatus(db_, "Com_stmt_execute");
}

ToolRun RunOnList(const TestWorld& world, const std::string& workDir, const std::string& list,
                  const std::vector<std::string>& extraArgs) {
  WriteFile(workDir + "/items.csv", list);
  std::vector<std::string> args{"-filename", "items.csv"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return RunTool(args, world.ToolEnvironment(), workDir);
}

}  // namespace valdrith::testing
