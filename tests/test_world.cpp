#include "tests/test_world.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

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

std::vector<std::string> LogMessages(const std::string& standardError) {
  static const std::regex prefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^ :]+:\d+: )");
  std::vector<std::string> messages;
  std::istringstream lines(standardError);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_search(line, match, prefix)) {
      messages.push_back(match.suffix());
    } else if (!messages.empty()) {
      messages.back() += "\n" + line;  // a multi-line message
    } else {
      messages.push_back(line);
    }
  }
  return messages;
}

std::vector<std::string> Logged(const std::function<void()>& action) {
  ::testing::internal::CaptureStderr();
  action();
  const std::string captured = ::testing::internal::GetCapturedStderr();
  return captured.empty() ? std::vector<std::string>{} : LogMessages(captured);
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

ToolCommand::ToolCommand(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& environment,
                         const std::string& binary) {
  argStorage_.push_back(binary);
  argStorage_.insert(argStorage_.end(), args.begin(), args.end());
  for (const auto& [name, value] : environment) envStorage_.push_back(name + "=" + value);
  // A sanitizer build's settings reach the tool too, so that it reports as the tests do.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && !environment.contains(name)) {
      envStorage_.push_back(std::string(name) + "=" + value);
    }
  }
  for (auto& arg : argStorage_) argv_.push_back(arg.data());
  argv_.push_back(nullptr);
  for (auto& entry : envStorage_) envp_.push_back(entry.data());
  envp_.push_back(nullptr);
}

namespace {

pid_t StartProgram(const std::string& binary, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment,
                   const std::string& workDir, const std::string& outputPath,
                   const std::string& errorPath) {
  ToolCommand command(args, environment, binary);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(workDir.c_str()) != 0) _exit(127);
    execve(command.Argv()[0], command.Argv(), command.Envp());
    _exit(127);
  }
  return child;
}

}  // namespace

pid_t StartTool(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment, const std::string& workDir,
                const std::string& errorPath) {
  return StartProgram(kToolBinary, args, environment, workDir, "/dev/null", errorPath);
}

int ExitCodeOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

ToolRun RunTool(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& environment, const std::string& workDir) {
  return RunProgram(kToolBinary, args, environment, workDir);
}

ToolRun RunProgram(const std::string& binary, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment,
                   const std::string& workDir) {
  const std::string outputPath = workDir + "/.stdout";
  const std::string errorPath = workDir + "/.stderr";
  const pid_t child = StartProgram(binary, args, environment, workDir, outputPath, errorPath);
  int status = 0;
  waitpid(child, &status, 0);
  ToolRun run;
  run.exitCode = ExitCodeOf(status);
  run.standardOutput = ReadFile(outputPath);
  run.standardError = ReadFile(errorPath);
  std::filesystem::remove(outputPath);
  std::filesystem::remove(errorPath);
  run.messages = LogMessages(run.standardError);
  return run;
}

namespace {

// The folders that MakeWorkDir made, removed when the test program ends.
struct WorkDirs {
  std::vector<std::string> made;
  ~WorkDirs() {
    std::error_code ignored;
    for (const std::string& dir : made) std::filesystem::remove_all(dir, ignored);
  }
};

WorkDirs workDirs;

}  // namespace

ToolRun RunOnList(const TestWorld& world, const std::string& workDir, const std::string& list,
                  const std::vector<std::string>& extraArgs) {
  WriteFile(workDir + "/items.csv", list);
  std::vector<std::string> args{"-filename", "items.csv"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return RunTool(args, world.ToolEnvironment(), workDir);
}

std::string MakeWorkDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "valdrith-XXXXXX").string();
  const char* top = mkdtemp(pattern.data());
  workDirs.made.emplace_back(top);
  const std::string dir = std::string(top) + "/a/b";
  std::filesystem::create_directories(dir);
  return dir;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace valdrith::testing
