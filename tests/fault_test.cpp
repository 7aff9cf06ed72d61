// The built tool under faults: the server dying in the middle of a run, destination tables that
// are missing or may not be written, refused and unusual passwords, and texts that a careless
// statement or character set would mangle. Every run must end on its own with the documented
// exit status, report each failed row, and leave the source tables as they were.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "tests/interrupting_proxy.h"
#include "tests/private_server.h"
#include "tests/terminal.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Environment = std::map<std::string, std::string>;

std::string Hex(std::string_view bytes) {
  std::string hex;
  for (const char c : bytes) hex += fmt::format("{:02X}", static_cast<unsigned char>(c));
  return hex;
}

// A text as an SQL expression whose bytes the server takes unchanged.
std::string SqlText(std::string_view text) {
  return text.empty() ? "''" : "CONVERT(X'" + Hex(text) + "' USING utf8mb4)";
}

// A text as one quoted CSV cell.
std::string CsvCell(std::string_view text) {
  std::string cell = "\"";
  for (const char c : text) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
  return cell + "\"";
}

// A sanitizer report in a sanitized build's output means a memory or undefined-behaviour fault
// even when the exit status happens to be the expected one.
void ExpectNoSanitizerReport(const std::string& standardError) {
  for (const char* marker : {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer",
                             "runtime error:"}) {
    EXPECT_EQ(standardError.find(marker), std::string::npos) << standardError;
  }
}

int CountPrefixed(const std::vector<std::string>& messages, std::string_view prefix) {
  int count = 0;
  for (const std::string& message : messages) count += message.starts_with(prefix) ? 1 : 0;
  return count;
}



// Kill the server (kill -9) while the tool is writing. Started again on its port and data
// directory 2 s later, the run waits for it between rows, says so, and goes on: every row is
// stored whole and the run ends with status 0. Never back, the run gives up a minute later
// with its fatal line and status 1, before the next row; the rows stored before stay whole.
TEST(ServerFault, ServerKilledInTheMiddleOfARun) {
  struct Case {
    const char* name;
    bool restarted;
  };
  for (const Case& c : {Case{"started again", true}, Case{"never back", false}}) {
    SCOPED_TRACE(c.name);
    constexpr int kRows = 600;
    PrivateServer server;
    ASSERT_TRUE(server.Started());
    std::string items = "INSERT INTO item_template (entry, name, description, class, subclass, "
                        "Quality, itemlevel, armor) VALUES ";
    std::string list = "entry,name,ItemLevel\n";
    for (int n = 1; n <= kRows; ++n) {
      items += fmt::format("{}({}, 'Item {}', 'desc {}', 4, 4, 3, 100, 500)", n == 1 ? "" : ",",
                           n, n, n);
      list += fmt::format("{},Row {},200\n", 2'000'000 + n, n);
    }
    server.Sql(items);
    const std::string sourcesBefore = server.SourceChecksums();
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", list);

    BackgroundTool tool({"-filename", "items.csv"}, server.ToolEnvironment(), dir);
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (CountPrefixed(LogMessages(tool.StandardError()), "Successfully wrote item") < 5) {
      ASSERT_FALSE(tool.Finished()) << "the run ended before the server could be stopped:\n"
                                    << tool.StandardError();
      ASSERT_LT(Clock::now(), deadline) << tool.StandardError();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Hold the tool still while the server finishes what was sent, then kill the server.
    tool.Pause();
    EXPECT_TRUE(server.WaitUntilIdle());
    EXPECT_EQ(server.SourceChecksums(), sourcesBefore);
    ASSERT_TRUE(server.Kill());
    const auto killedAt = Clock::now();
    tool.Resume();
    if (c.restarted) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      ASSERT_TRUE(server.Restart());
    }

    const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(150));
    const std::string standardError = tool.StandardError();
    ASSERT_TRUE(exitCode.has_value()) << "the tool did not end:\n" << standardError;
    ExpectNoSanitizerReport(standardError);
    // What the run left is read once the server is back.
    if (!c.restarted) {
      ASSERT_TRUE(server.Restart());
    }
    const std::vector<std::string> messages = LogMessages(standardError);
    EXPECT_EQ(CountPrefixed(messages, "The connection to the database is lost ("), 1)
        << standardError;
    EXPECT_EQ(CountPrefixed(messages, "Connected to the database again, at 127.0.0.1:"),
              c.restarted ? 1 : 0)
        << standardError;

    std::map<int64_t, Row> stored;
    for (Row& row : server.Query("SELECT entry, name, description, itemlevel, class, subclass "
                                 "FROM item_template_new_vendor")) {
      stored[std::stoll(row[0].value_or("0"))] = row;
    }
    // Every stored row is whole, the one in flight when the server died included.
    for (const auto& [entry, row] : stored) {
      const int64_t n = entry - 2'000'000;
      EXPECT_EQ(row, (Row{std::to_string(entry), "Row " + std::to_string(n),
                          "desc " + std::to_string(n), "200", "4", "4"}));
    }
    EXPECT_EQ(server.SourceChecksums(), sourcesBefore);
    int written = 0;
    for (int n = 1; n <= kRows; ++n) {
      const std::string line =
          fmt::format("Successfully wrote item {} - Row {} to database", 2'000'000 + n, n);
      if (std::find(messages.begin(), messages.end(), line) == messages.end()) continue;
      ++written;
      EXPECT_TRUE(stored.contains(2'000'000 + n)) << "row " << n << " logged but not stored";
    }
    if (c.restarted) {
      EXPECT_EQ(*exitCode, 0) << standardError;
      // Every row is stored, but for one whose commit was in flight, if there was one: it
      // says so, since whether the server had its commit cannot be known.
      EXPECT_LE(CountPrefixed(messages, "Failed to commit item"), 1);
      EXPECT_EQ(written + CountPrefixed(messages, "Failed to commit item"), kRows);
      for (int n = 1; n <= kRows; ++n) {
        const std::string commitFailed = fmt::format("Failed to commit item {} - Row {}: ",
                                                     2'000'000 + n, n);
        EXPECT_TRUE(stored.contains(2'000'000 + n) ||
                    CountPrefixed(messages, commitFailed) == 1)
            << "row " << n << " is lost";
      }
      EXPECT_EQ(CountPrefixed(messages, "Rolled back item") +
                    CountPrefixed(messages, "Failed to convert item"),
                0)
          << standardError;
    } else {
      EXPECT_EQ(*exitCode, 1) << standardError;
      EXPECT_GE(Clock::now() - killedAt, std::chrono::seconds(60));
      ASSERT_FALSE(messages.empty());
      // The row after the last that ended: stored, or whose commit was in flight.
      int next = 1;
      for (int n = 1; n <= kRows; ++n) {
        const std::string row = fmt::format("item {} - Row {}", 2'000'000 + n, n);
        for (const std::string& message : messages) {
          if ((message.starts_with("Successfully wrote ") || message.starts_with("Failed to commit ")) &&
              (message.find(row + " ") != std::string::npos ||
               message.find(row + ":") != std::string::npos)) {
            next = n + 1;
          }
        }
      }
      EXPECT_TRUE(messages.back().starts_with("Lost the connection to the database: ")) << messages.back();
      EXPECT_TRUE(messages.back().ends_with(
          fmt::format("; the run ends here, before item {} - Row {}", 2'000'000 + next, next)))
          << messages.back();
      EXPECT_LT(stored.size(), static_cast<size_t>(kRows) / 2) << "the server died too late";
    }
  }
}

// A port on 127.0.0.1 that refuses connections while the object lives: bound, never listening.
class RefusingPort {
 public:
  RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~RefusingPort() { close(socket_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  unsigned int Port() const { return port_; }

 private:
  int socket_;
  unsigned int port_ = 0;
};

// DB_HOST naming two hosts: the first that answers takes the run, at start and when its
// connection is lost; a host that is down at start, or goes away in the middle of the run
// (here a relay in front of the server, which stops), costs no row.
TEST(ServerFault, TheRunGoesOnAtTheNextHostWhenItsHostIsDown) {
  constexpr int kRows = 300;
  TestWorld world;
  const ArmorRows rows = PlainArmorRows(kRows);
  const std::string& list = rows.list;
  world.Sql(rows.insert);
  const auto server = db::mysql::ParseHost(world.Config().Host);
  ASSERT_TRUE(server);
  const std::string direct = fmt::format("127.0.0.1:{}", server->port);

  for (const bool downAtStart : {true, false}) {
    SCOPED_TRACE(downAtStart ? "the first host down at start" : "the first host gone mid-run");
    world.Sql("DELETE FROM item_template_new_vendor");
    const RefusingPort refusing;
    auto relay = std::make_unique<InterruptingProxy>(server->host, server->port,
                                                     std::map<std::string, int>{});
    const std::string first =
        fmt::format("127.0.0.1:{}", downAtStart ? refusing.Port() : relay->Port());
    Environment environment = world.ToolEnvironment();
    environment["DB_HOST"] = first + "," + direct;
    environment["DB_SSL_MODE"] = "DISABLED";
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", list);

    BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
    if (!downAtStart) {
      const auto deadline = Clock::now() + std::chrono::seconds(60);
      while (CountPrefixed(LogMessages(tool.StandardError()), "Successfully wrote item") < 20) {
        ASSERT_FALSE(tool.Finished()) << tool.StandardError();
        ASSERT_LT(Clock::now(), deadline) << tool.StandardError();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      relay.reset();  // its connections close, and its port refuses new ones
    }
    const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(60));
    const std::string standardError = tool.StandardError();
    ASSERT_TRUE(exitCode) << standardError;
    EXPECT_EQ(*exitCode, 0) << standardError;
    const std::vector<std::string> messages = LogMessages(standardError);
    const int commitsUnknown = CountPrefixed(messages, "Failed to commit item");
    EXPECT_EQ(CountPrefixed(messages, "Successfully wrote item") + commitsUnknown, kRows)
        << standardError;
    EXPECT_LE(commitsUnknown, 1);
    EXPECT_EQ(CountPrefixed(messages, "The connection to the database is lost ("),
              downAtStart ? 0 : 1);
    EXPECT_EQ(CountPrefixed(messages, "Connected to the database again, at " + direct + " after"),
              downAtStart ? 0 : 1)
        << standardError;
    EXPECT_GE(std::stoi(world.Value("SELECT COUNT(*) FROM item_template_new_vendor").value_or("0")),
              kRows - commitsUnknown);
  }
}

// Another session's LOCK TABLES … WRITE on the source items (the row's read waits) or on the
// destination (its writes wait): the wait lasts no longer than InnoDB's lock wait timeout (5 s
// here, where the server's own default for such a wait is a day), its 1205 has the row run
// again, and the row is stored once the lock goes. While a write waits, the terminal's status
// line says on what (a statement still being prepared shows no state in the process list).
// Setting the server's lock wait timeout touches every session of it, so the test has a
// server of its own.
TEST(ServerFault, ALockWaitIsRunAgainAndTheStatusLineSaysWhatItWaitsFor) {
  struct Case {
    const char* table;
    bool stateShown;
  };
  for (const Case& c : {Case{"item_template", false}, Case{"item_template_new_vendor", true}}) {
    SCOPED_TRACE(c.table);
    PrivateServer server;
    ASSERT_TRUE(server.Started());
    server.Sql("INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, "
               "armor) VALUES (11, 'Hood', 4, 1, 3, 100, 50), (13, 'Greaves', 4, 4, 4, 120, 700);"
               "SET GLOBAL innodb_lock_wait_timeout = 5");
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv",
              "entry,name,ItemLevel\n2000011,New Hood,150\n2000013,New Greaves,150\n");
    SqlClient locker(server.Setting("DB_HOST"), server.Setting("DB_USER"),
                     server.Setting("DB_PASSWORD"), server.Setting("DB_NAME"));
    locker.Sql(fmt::format("LOCK TABLES {} WRITE", c.table));
    std::thread unlock([&locker] {
      std::this_thread::sleep_for(std::chrono::seconds(8));
      locker.Sql("UNLOCK TABLES");
    });
    const auto start = Clock::now();
    const ToolRun run = RunOnTerminal({"-filename", "items.csv"}, server.ToolEnvironment(), dir);
    const auto took = Clock::now() - start;
    unlock.join();
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_GE(took, std::chrono::seconds(8));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(run.messages, (std::vector<std::string>{
                                "Successfully wrote item 2000011 - New Hood to database",
                                "Successfully wrote item 2000013 - New Greaves to database",
                                "Processed 2 rows: 2 stored, 0 skipped"}))
        << run.standardError;
    static const std::regex waiting("; waiting [3-5] s on the server");
    EXPECT_TRUE(std::regex_search(run.standardError, waiting)) << run.standardError;
    if (c.stateShown) {
      EXPECT_NE(run.standardError.find("s on the server: Waiting for table metadata lock"),
                std::string::npos)
          << run.standardError;
    }
    EXPECT_EQ(server.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "2");
  }
}

// Three items, one of them carrying a spell, and the list that generates from them.
void LoadThreeItems(const TestWorld& world, const std::string& dir) {
  world.Sql(
      "INSERT INTO item_template (entry, name, description, class, subclass, Quality, "
      "itemlevel, armor, spellid_1) VALUES (11, 'Hood', 'soft', 4, 1, 3, 100, 50, 0), "
      "(12, 'Mantle', 'warm', 4, 2, 3, 100, 90, 5001), (13, 'Greaves', '', 4, 4, 4, 120, 700, 0);"
      "INSERT INTO spell_dbc (ID, name_lang_enUS, Effect_1, EffectAura_1, EffectBasePoints_1) "
      "VALUES (5001, 'Ward 10', 6, 22, 9)");
  WriteFile(dir + "/items.csv",
            "entry,name,ItemLevel\n2000011,New Hood,150\n2000012,New Mantle,150\n"
            "2000013,New Greaves,150\n");
}

class WriteFaults : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& user : users_) {
      world.Sql("DROP USER IF EXISTS '" + user + "'@'127.0.0.1'");
    }
  }
  // A new account on the shared server, known only to this test.
  std::string CreateUser(const std::string& tag, const std::string& password,
                         const std::vector<std::string>& grants) {
    const std::string user = fmt::format("f{}_{}", getpid(), tag);
    std::string escaped;
    for (const char c : password) {
      if (c == '\'' || c == '\\') escaped += '\\';
      escaped += c;
    }
    std::string statements = fmt::format(
        "DROP USER IF EXISTS '{0}'@'127.0.0.1'; CREATE USER '{0}'@'127.0.0.1' IDENTIFIED BY '{1}'",
        user, escaped);
    for (const std::string& grant : grants) {
      statements += fmt::format("; GRANT {} TO '{}'@'127.0.0.1'", grant, user);
    }
    world.Sql(statements);
    users_.push_back(user);
    return user;
  }

  TestWorld world;
  const std::string dir = MakeWorkDir();

 private:
  std::vector<std::string> users_;
};

// Each row fails with its own line naming the refused statement, the pass goes on to the end,
// nothing reaches the item table and the sources stay as they were.
TEST_F(WriteFaults, MissingOrUnwritableDestinationsFailEveryRowAndTouchNoSource) {
  struct Case {
    std::string name;
    std::string setup;  // statements run first, on the administrative connection
    std::string userTag;  // a restricted account for the run, or empty for the usual one
    std::vector<std::string> grants;  // "{db}" stands for the world's name
    std::string expectedError;  // in the copy failure line of every row
    const char* spellCopies;  // rows in spells_new_vendor afterwards, when it exists
    bool spellsRefused;  // the spell copy of item 12 fails, which fails its row before the item's
  };
  const Case cases[] = {
      {"item destination missing", "DROP TABLE item_template_new_vendor", "", {},
       "Error 1146 (42S02): Table '{db}.item_template_new_vendor' doesn't exist", "0", false},
      {"both destinations missing",
       "DROP TABLE item_template_new_vendor; DROP TABLE spells_new_vendor", "", {},
       "Error 1146 (42S02)", "", true},
      {"read-only account", "", "ro", {"SELECT ON {db}.*"}, "Error 1044 (42000)", "0", true},
      {"account that may read the sources only", "", "src",
       {"SELECT ON {db}.item_template", "SELECT ON {db}.spell_dbc",
        "CREATE TEMPORARY TABLES ON {db}.*"},
       "Error 1142 (42000)", "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld fresh;  // every case starts from the same world
    const auto named = [&](const std::string& text) {
      return fmt::format(fmt::runtime(text), fmt::arg("db", fresh.Name()));
    };
    LoadThreeItems(fresh, dir);
    if (!c.setup.empty()) fresh.Sql(c.setup);
    Environment environment = fresh.ToolEnvironment();
    if (!c.userTag.empty()) {
      std::vector<std::string> grants;
      for (const std::string& grant : c.grants) grants.push_back(named(grant));
      environment["DB_USER"] = CreateUser(c.userTag, "pw-" + c.userTag, grants);
      environment["DB_PASSWORD"] = "pw-" + c.userTag;
    }
    const std::string sourcesBefore = fresh.SourceChecksums();

    const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    ExpectNoSanitizerReport(run.standardError);
    EXPECT_EQ(CountPrefixed(run.messages, "Successfully wrote item"), 0) << run.standardError;
    const std::string expectedError = named(c.expectedError);
    const auto logged = [&](const std::string& prefix) {
      return std::any_of(run.messages.begin(), run.messages.end(), [&](const auto& m) {
        return m.starts_with(prefix) && m.find(expectedError) != std::string::npos;
      });
    };
    for (const std::string entry : {"11", "12", "13"}) {
      const bool refusedSpell = c.spellsRefused && entry == "12";
      EXPECT_NE(logged("Failed to copy item " + entry + ": "), refusedSpell)
          << "item " << entry << "\n" << run.standardError;
      EXPECT_EQ(CountPrefixed(run.messages, "Rolled back item 20000" + entry), 1)
          << run.standardError;
    }
    // The spell's copy fails its row with the copy's error; no upsert is tried after it.
    EXPECT_EQ(logged("Failed to copy spell 5001: "), c.spellsRefused) << run.standardError;
    EXPECT_EQ(CountPrefixed(run.messages, "Failed to run sql query: INSERT INTO spells_new_vendor"),
              0)
        << run.standardError;
    EXPECT_EQ(fresh.SourceChecksums(), sourcesBefore);
    if (c.setup.empty()) {
      EXPECT_EQ(fresh.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
    }
    if (*c.spellCopies != '\0') {
      EXPECT_EQ(fresh.Value("SELECT COUNT(*) FROM spells_new_vendor"), c.spellCopies);
    }
  }
}

// A refused password is fatal, shown as the server's refusal and never echoed; a password
// holding the characters that a connection string would split on connects.
TEST_F(WriteFaults, PasswordsAreNeverShownAndMayHoldAnyCharacter) {
  const std::string password = "p@ss:w/rd 'q\" x";
  const std::string wrongPassword = "p@ss:w/rd 'q\" y";
  LoadThreeItems(world, dir);
  const std::string user = CreateUser("pw", password, {"ALL ON " + world.Name() + ".*"});
  const std::string sourcesBefore = world.SourceChecksums();
  Environment environment = world.ToolEnvironment();
  environment["DB_USER"] = user;

  environment["DB_PASSWORD"] = wrongPassword;
  const ToolRun refused = RunTool({"-filename", "items.csv"}, environment, dir);
  EXPECT_EQ(refused.exitCode, 1) << refused.standardError;
  ExpectNoSanitizerReport(refused.standardError);
  ASSERT_EQ(refused.messages.size(), 1u) << refused.standardError;
  EXPECT_EQ(refused.messages[0],
            "error connecting to database: Error 1045 (28000): Access denied for user '" + user +
                "'@'127.0.0.1' (using password: YES)");
  for (const std::string& secret : {wrongPassword, password, std::string("w/rd 'q")}) {
    EXPECT_EQ(refused.standardError.find(secret), std::string::npos) << refused.standardError;
  }
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");

  environment["DB_PASSWORD"] = password;
  const ToolRun accepted = RunTool({"-filename", "items.csv"}, environment, dir);
  EXPECT_EQ(accepted.exitCode, 0) << accepted.standardError;
  ExpectNoSanitizerReport(accepted.standardError);
  EXPECT_EQ(CountPrefixed(accepted.messages, "Successfully wrote item"), 3) << accepted.standardError;
  EXPECT_EQ(accepted.standardError.find(password), std::string::npos);
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "3");
  EXPECT_EQ(world.SourceChecksums(), sourcesBefore);
}

// Texts that break a statement built by pasting, a wrong character set or a C string: each one
// as a list name, as a stored item's description and as a stored spell's three texts, stored
// byte for byte.
TEST(TextFidelity, AwkwardTextsAreStoredByteForByte) {
  std::string emoji255;
  for (int i = 0; i < 255; ++i) emoji255 += "\U0001F600";
  std::string ascii255;
  while (ascii255.size() < 255) ascii255 += "'\"\\;--%_";
  ascii255.resize(255);
  const std::vector<std::string> texts = {
      R"(O'Brien's "quoted" \ back\\slashes \' \")",
      "Robert'); DROP TABLE item_template; -- % _ %%",
      std::string("tab\there \x01\x02\x1b\x1f\x7f bell\a line\nfeed lone\rreturn"),
      "\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 \xE2\x80\x94 \xE4\xB8\xAD\xE6\x96\x87 "
      "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4",
      "Blade \U0001F5E1\uFE0F of \U0001F525 fire \U0001F600\U0001F9D9\u200D\u2642\uFE0F",
      ascii255,
      emoji255,
      " leading and trailing blanks ",
  };
  TestWorld world;
  std::string items = "INSERT INTO item_template (entry, name, description, class, subclass, "
                      "Quality, itemlevel, armor, spellid_1) VALUES ";
  std::string spells = "INSERT INTO spell_dbc (ID, name_lang_enUS, Description_Lang_enUS, "
                       "AuraDescription_Lang_enUS) VALUES ";
  std::string list = "entry,name\n";
  const size_t count = texts.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& other = texts[(i + 1) % count];
    const std::string& third = texts[(i + 2) % count];
    items += fmt::format("{}({}, 'Stored', {}, 4, 1, 3, 100, 50, {})", i == 0 ? "" : ",", 100 + i,
                         SqlText(other), 9000 + i);
    spells += fmt::format("{}({}, {}, {}, {})", i == 0 ? "" : ",", 9000 + i, SqlText(texts[i]),
                          SqlText(other), SqlText(third));
    list += fmt::format("{},{}\n", 2'000'100 + i, CsvCell(texts[i]));
  }
  world.Sql(items + ";" + spells);
  const std::string sourcesBefore = world.SourceChecksums();
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", list);

  const ToolRun run = RunTool({"-filename", "items.csv"}, world.ToolEnvironment(), dir);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  ExpectNoSanitizerReport(run.standardError);
  EXPECT_EQ(CountPrefixed(run.messages, "Successfully wrote item"), static_cast<int>(count))
      << run.standardError;
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE("text " + std::to_string(i));
    const std::string& other = texts[(i + 1) % count];
    const std::string& third = texts[(i + 2) % count];
    EXPECT_EQ(world.Query(fmt::format("SELECT HEX(name), HEX(description), spellid_1 FROM "
                                      "item_template_new_vendor WHERE entry = {}",
                                      2'000'100 + i)),
              (std::vector<Row>{{Hex(texts[i]), Hex(other), std::to_string(3'009'000 + i)}}));
    EXPECT_EQ(world.Query(fmt::format("SELECT HEX(name_lang_enUS), HEX(Description_Lang_enUS), "
                                      "HEX(AuraDescription_Lang_enUS) FROM spells_new_vendor "
                                      "WHERE ID = {}",
                                      3'009'000 + i)),
              (std::vector<Row>{{Hex(texts[i]), Hex(other), Hex(third)}}));
  }
  EXPECT_EQ(world.SourceChecksums(), sourcesBefore);
}

}  // namespace
}  // namespace valdrith::testing
