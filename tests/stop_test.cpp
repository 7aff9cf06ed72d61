// A run that a signal stops, and a run whose log cannot be written: what it leaves in the
// tables and what its log says of them, on one connection and on eight.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "tests/interrupting_proxy.h"
#include "tests/sql_client.h"
#include "tests/terminal.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using namespace std::chrono_literals;

// `count` stored items, entries 1 to count, and the list that generates each once, in order.
struct ItemsWorld {
  std::string sql = "INSERT INTO item_template (entry, name, displayid, itemlevel) VALUES ";
  std::string list = "entry,name\n";
};

ItemsWorld Items(int count) {
  ItemsWorld items;
  for (int entry = 1; entry <= count; ++entry) {
    items.sql += fmt::format("{}({}, 'Item {}', {}, {})", entry == 1 ? "" : ", ", entry, entry,
                             entry, 10 + entry % 20);
    items.list += fmt::format("{},Item {}\n", 2000000 + entry, entry);
  }
  return items;
}

std::vector<std::string> StoredEntries(const TestWorld& world) {
  std::vector<std::string> entries;
  for (const Row& row : world.Query("SELECT entry FROM item_template_new_vendor ORDER BY entry")) {
    entries.push_back(*row[0]);
  }
  return entries;
}

// The entries that the log names as stored, in the order of their lines.
std::vector<std::string> LoggedAsStored(const std::vector<std::string>& messages) {
  static const std::regex stored(R"(Successfully wrote item (\d+) - .* to database)");
  std::vector<std::string> entries;
  for (const std::string& message : messages) {
    std::smatch parts;
    if (std::regex_match(message, parts, stored)) entries.push_back(parts[1]);
  }
  return entries;
}

// The entry of each row's end line, in the order of the lines.
std::vector<int> EndLineEntries(const std::vector<std::string>& messages) {
  static const std::regex end(
      R"((?:Successfully wrote item|Rolled back item|Skipped item|Failed to commit item) (\d+) - .*)");
  std::vector<int> entries;
  for (const std::string& message : messages) {
    std::smatch parts;
    if (std::regex_match(message, parts, end)) entries.push_back(std::stoi(parts[1]));
  }
  return entries;
}

// A session of its own that holds the destination row of one list row in an open transaction,
// so that the row waits on its lock.
std::unique_ptr<SqlClient> HolderOf(const TestWorld& world, int entry) {
  auto environment = world.ToolEnvironment();
  auto holder = std::make_unique<SqlClient>(environment["DB_HOST"], environment["DB_USER"],
                                            environment["DB_PASSWORD"], environment["DB_NAME"]);
  holder->Sql(fmt::format("START TRANSACTION; INSERT INTO item_template_new_vendor (entry, name) "
                         "VALUES ({}, 'held')",
                         entry));
  return holder;
}

enum class Hurry { kSecondSignal, kWaitTenSeconds };

struct StopCase {
  const char* connections;
  int signal;
  Hurry hurry;
};

const StopCase kStopCases[] = {
    {"1", SIGTERM, Hurry::kSecondSignal},
    {"8", SIGINT, Hurry::kSecondSignal},
    {"8", SIGHUP, Hurry::kWaitTenSeconds},
    {"1", SIGINT, Hurry::kWaitTenSeconds},
};

// Row 5 waits on another session's lock while the signal comes. The rows that other
// connections committed meanwhile are logged in list order with the rest; row 5, its commit
// never sent, is rolled back once the stop is hurried; the run names the row it stopped
// before, and exits with 128 plus the signal's number.
TEST(Stop, ASignalEndsTheRowsInFlightAndTheLogNamesEveryCommittedRow) {
  constexpr int kRows = 60;
  const ItemsWorld items = Items(kRows);
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(fmt::format("{} connection(s), signal {}, {}", c.connections, c.signal,
                             c.hurry == Hurry::kSecondSignal ? "second signal" : "10 s"));
    TestWorld world;
    world.Sql(items.sql);
    const std::unique_ptr<SqlClient> holder = HolderOf(world, 2000005);
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", items.list);
    auto environment = world.ToolEnvironment();
    environment["DB_CONNECTIONS"] = c.connections;
    BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
    // Row 5 waits on the lock; the rows before it are stored, and on several connections the
    // rows after it too, meanwhile.
    const size_t storedFirst = std::string(c.connections) == "1" ? 4 : 20;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((StoredEntries(world).size() < storedFirst ||
            world.Value("SELECT COUNT(*) FROM information_schema.INNODB_TRX "
                        "WHERE trx_state = 'LOCK WAIT'") == "0") &&
           std::chrono::steady_clock::now() < deadline && !tool.Finished()) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << StoredEntries(world).size() << " rows stored, and no session waits on a lock yet: "
        << tool.StandardError();
    const auto signalled = std::chrono::steady_clock::now();
    tool.Signal(c.signal);
    if (c.hurry == Hurry::kSecondSignal) {
      std::this_thread::sleep_for(300ms);
      tool.Signal(c.signal);
    }
    const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(exitCode) << tool.StandardError();
    EXPECT_EQ(*exitCode, 128 + c.signal) << tool.StandardError();
    if (c.hurry == Hurry::kWaitTenSeconds) {
      EXPECT_GE(std::chrono::steady_clock::now() - signalled, 10s) << "hurried before its time";
    }
    // Hurried, the held row ends at once, not at the server's lock wait timeout (50 s), also
    // where its commit travelled with its writes.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 40s) << tool.StandardError();

    const std::vector<std::string> messages = LogMessages(tool.StandardError());
    std::vector<std::string> logged = LoggedAsStored(messages);
    std::ranges::sort(logged);
    EXPECT_EQ(StoredEntries(world), logged) << tool.StandardError();
    EXPECT_NE(std::ranges::find(messages, "Rolled back item 2000005 - Item 5: nothing of it is stored"),
              messages.end())
        << tool.StandardError();
    // One end line for each row taken up, in list order, then the stop before the next.
    const std::vector<int> ends = EndLineEntries(messages);
    ASSERT_FALSE(ends.empty());
    for (size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(ends[i], 2000001 + static_cast<int>(i));
    const int next = 2000001 + static_cast<int>(ends.size());
    ASSERT_LE(next, 2000000 + kRows) << "every row was taken up";
    const std::string signalName = c.signal == SIGINT    ? "SIGINT"
                                   : c.signal == SIGTERM ? "SIGTERM"
                                                         : "SIGHUP";
    EXPECT_EQ(messages.back(), fmt::format("Stopped by {}; the run ends here, before item {} - "
                                           "Item {}",
                                           signalName, next, next - 2000000));
    // The report reads the stopped run's log: the rows after the stop were not processed.
    WriteFile(dir + "/run.log", tool.StandardError());
    const ToolRun report =
        RunProgram(kReportBinary, {"-filename", "items.csv", "-log", "run.log", "-out", "r.html"},
                   environment, dir);
    EXPECT_EQ(report.exitCode, 0) << report.standardError;
    if (std::string(c.connections) == "1") {
      EXPECT_EQ(logged, (std::vector<std::string>{"2000001", "2000002", "2000003", "2000004"}));
    } else {
      EXPECT_GE(logged.size(), 20u) << "the rows after the held one were committed meanwhile";
    }
  }
}

// A signal while the run waits for a lost connection to come back ends the wait: the row it
// was for is given up, and the run ends long before the reconnect's minute is over.
TEST(Stop, ASignalEndsTheWaitForALostConnection) {
  const ItemsWorld items = Items(3);
  TestWorld world;
  world.Sql(items.sql);
  const auto server = db::mysql::ParseHost(world.Config().Host);
  ASSERT_TRUE(server);
  auto proxy = std::make_unique<InterruptingProxy>(
      server->host, server->port,
      std::vector<StatementFault>{{"START TRANSACTION", Fault::kCutForGood, 1}});
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", items.list);
  auto environment = world.ToolEnvironment();
  environment["DB_HOST"] = fmt::format("127.0.0.1:{}", proxy->Port());
  environment["DB_SSL_MODE"] = "DISABLED";
  environment["VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP"] = "1";
  BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (tool.StandardError().find("connecting again") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline && !tool.Finished()) {
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(500ms);  // no connection can be had any more
  tool.Signal(SIGTERM);
  const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(30));
  ASSERT_TRUE(exitCode) << "the run waited out the reconnect's minute: " << tool.StandardError();
  EXPECT_EQ(*exitCode, 128 + SIGTERM) << tool.StandardError();
  const std::vector<std::string> messages = LogMessages(tool.StandardError());
  // The reconnect's line at the cut, then the row given up and the stop.
  ASSERT_GE(messages.size(), 3u) << tool.StandardError();
  EXPECT_TRUE(messages[0].starts_with("The connection to the database is lost (")) << messages[0];
  const std::vector<std::string> last(messages.end() - 2, messages.end());
  EXPECT_EQ(last, (std::vector<std::string>{
                      "Skipped item 2000001 - Item 1: the run was stopped before its writes",
                      "Stopped by SIGTERM; the run ends here, before item 2000002 - Item 2"}));
  EXPECT_EQ(StoredEntries(world), std::vector<std::string>{});
}

struct LogFailureCase {
  const char* connections;
  ErrorTo errorTo;
  std::string_view systemMessage;
};

const LogFailureCase kLogFailureCases[] = {
    {"1", ErrorTo::kFullDevice, "no space left on device"},
    {"8", ErrorTo::kFullDevice, "no space left on device"},
    {"1", ErrorTo::kClosedPipe, "broken pipe"},
    {"8", ErrorTo::kClosedPipe, "broken pipe"},
};

// A log that cannot be written, on a full device or a pipe that nobody reads: the run ends
// with exit status 1 (never by SIGPIPE) and says why on the terminal. No row begins its writes
// after the first failed line, so no more rows are stored than were in flight then: on one
// connection the first row only, on eight at most the rows taken up beyond it (4 a connection).
TEST(Stop, ALogThatCannotBeWrittenEndsTheRun) {
  constexpr int kRows = 200;
  const ItemsWorld items = Items(kRows);
  for (const LogFailureCase& c : kLogFailureCases) {
    SCOPED_TRACE(fmt::format("{} connection(s), {}", c.connections, c.systemMessage));
    TestWorld world;
    world.Sql(items.sql);
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", items.list);
    auto environment = world.ToolEnvironment();
    environment["DB_CONNECTIONS"] = c.connections;
    const TerminalRun run =
        RunWithTerminal({"-filename", "items.csv"}, environment, dir, c.errorTo);
    EXPECT_EQ(run.exitCode, 1) << run.terminal;
    const std::vector<std::string> shown = LogMessages([&] {
      std::string screen;
      for (const std::string& line : ScreenLines(run.terminal)) screen += line + "\n";
      return screen;
    }());
    ASSERT_EQ(shown.size(), 1u) << run.terminal;
    EXPECT_EQ(shown[0], fmt::format("Cannot write the log to standard error: {}; the run ended "
                                    "there, and the log lacks its lines from that point",
                                    c.systemMessage));
    const size_t stored = StoredEntries(world).size();
    EXPECT_GE(stored, 1u);
    if (std::string(c.connections) == "1") {
      EXPECT_EQ(stored, 1u);
    } else {
      EXPECT_LE(stored, 1u + 8u * 4u);
    }
  }
}

}  // namespace
}  // namespace valdrith::testing
