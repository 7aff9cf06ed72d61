// Start-up of the built tool: flags, the list file, the environment file and the connection,
// each checked by what the tool prints, its exit status and what it leaves behind.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/startup_world.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

namespace fs = std::filesystem;
using Environment = std::map<std::string, std::string>;

const std::string kUsage = std::string("Usage of ") + VALDRITH_BINARY +
                           ":\n"
                           "  -filename string\n"
                           "    \tcsv of the items to read in\n"
                           "  -tier int\n"
                           "    \ttier of the items to read in (default 1)\n";

// A TCP port on 127.0.0.1 that nothing listens on: bound once by the kernel's choice, then freed.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 from the empty initialiser, which asks the kernel to pick a free one;
  // getsockname then reads back which it was.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

Environment ClosedPortEnvironment() {
  return {{"DB_HOST", "127.0.0.1:" + std::to_string(ClosedPort())},
          {"DB_USER", "nobody"},
          {"DB_PASSWORD", "pw"},
          {"DB_NAME", "world"},
          {"PATH", "/usr/bin:/bin"}};
}

// Lists the bare names of the direct entries, without the directory and in no set order; "." and
// ".." are not among them, so an untouched directory gives an empty vector.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

// The refusal of an empty account by a tool run in `dir`, whose environment file ../../.env
// had the given outcome ("was not found", "was applied", …).
std::string EmptyAccount(const std::string& dir, const std::string& outcome) {
  // Only the directory is resolved, and the file name is added afterwards, so the path comes out
  // the same whether or not the file exists. With plain directories, "/tmp/a/b" gives "/tmp/.env".
  const std::string file = (fs::weakly_canonical(dir + "/../..") / ".env").string();
  return "error connecting to database: DB_USER is empty (../../.env, that is " + file + ", " +
         outcome + "), and the client library would log in under the system's user name in its "
         "place";
}

// The name the client library sends when it is handed an empty one: the superuser's is
// "root", anyone else's the login name.
std::string SystemUserName() {
  // The superuser's case has to come first, because the login name may be that of the account that
  // became superuser. getlogin can give null, for instance without a login terminal, and the
  // password database is then asked for the effective user.
  if (geteuid() == 0) return "root";
  if (const char* login = getlogin()) return login;
  const passwd* entry = getpwuid(geteuid());
  return entry == nullptr ? "" : entry->pw_name;
}

// Every line of standard error is a log line of the driver.
bool AllLogLines(const std::string& standardError) {
  // The match has to cover the whole text and needs at least one line, so empty output, a last
  // line without its line feed and a line with another prefix all fail.
  static const std::regex line(R"((\d{4}/\d\d/\d\d \d\d:\d\d:\d\d main\.cpp:\d+: [^\n]*\n)+)");
  return std::regex_match(standardError, line);
}


TEST(StartupFlags, ProblemsPrintTheirLineAndTheUsageSummary) {
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;  // empty: the usage summary alone
    int exitCode;
  };
  // A value that is no number and one too large for a signed 64-bit integer have different
  // messages. Help is no error: it prints the summary alone and ends with 0, even with a usable
  // list named after it, while the faults end with 2.
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x", 2},
      {{"-filename", "items.csv", "-verbose"}, "flag provided but not defined: -verbose", 2},
      {{"-tier", "abc"}, "invalid value \"abc\" for flag -tier: parse error", 2},
      {{"-tier=99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -tier: value out of range", 2},
      {{"-filename"}, "flag needs an argument: -filename", 2},
      {{"---x"}, "bad flag syntax: ---x", 2},
      {{"-h"}, "", 0},
      {{"--help", "-filename", "items.csv"}, "", 0},
  };
  for (const Case& c : cases) {
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
    // The database is out of reach: the flags are settled before it would be contacted.
    const ToolRun run = RunTool(c.args, ClosedPortEnvironment(), dir);
    // For "-x" this is the message, a line feed and the summary; for "-h", whose first line is
    // empty, it is the summary without a blank line ahead of it.
    const std::string expected = c.firstLine.empty() ? kUsage : c.firstLine + "\n" + kUsage;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0];
    EXPECT_EQ(run.standardError, expected) << c.args[0];
  }
}

TEST(StartupFilename, WithoutAFilenameTheRunEndsAtOnceAndCreatesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-filename", ""},
      {"-filename="},
      {"-tier", "3"},
      // Parsing stops at the first argument that is not a flag.
      {"items.csv", "-filename", "items.csv"},
  };
  for (const auto& args : cases) {
    const std::string dir = MakeWorkDir();
    const ToolRun run = RunTool(args, ClosedPortEnvironment(), dir);
    // Status 1 goes with a dated log line here, whereas a bad flag or list ends with 2 and bare
    // text.
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    EXPECT_EQ(run.messages, std::vector<std::string>{"item file is required"});
    EXPECT_TRUE(AllLogLines(run.standardError)) << run.standardError;
    // No list was written into the directory, so whatever turned up there would have come from the
    // tool.
    EXPECT_TRUE(FilesIn(dir).empty());
  }
}

TEST(StartupListFile, AnUnusableListAbortsBeforeTheDatabaseIsContacted) {
  // One directory serves all the runs, so the checks at the end cover what any of them might have
  // created.
  const std::string dir = MakeWorkDir();
  fs::create_directory(dir + "/folder.csv");
  struct Case {
    std::string path;
    std::string error;
  };
  std::vector<Case> cases = {
      {"missing.csv", "open missing.csv: no such file or directory"},
      {"no/such/dir/items.csv", "open no/such/dir/items.csv: no such file or directory"},
      {dir + "/gone.csv", "open " + dir + "/gone.csv: no such file or directory"},
      {"folder.csv", "open folder.csv: is a directory"},
  };
  // The superuser reads a file whatever its permission bits say.
  if (geteuid() != 0) {
    WriteFile(dir + "/locked.csv", "entry,name\n2000007,Cap\n");
    chmod((dir + "/locked.csv").c_str(), 0);
    cases.push_back({"locked.csv", "open locked.csv: permission denied"});
  }
  for (const Case& c : cases) {
    // Were the database contacted first, the closed port would end the run with status 1.
    const ToolRun run = RunTool({"-filename", c.path}, ClosedPortEnvironment(), dir);
    EXPECT_EQ(run.exitCode, 2) << c.path;
    EXPECT_EQ(run.standardError, c.error + "\n");
  }
  // The list is never created.
  EXPECT_FALSE(fs::exists(dir + "/missing.csv"));
  EXPECT_FALSE(fs::exists(dir + "/gone.csv"));
  // This is the first missing part of the nested path, so its absence shows that no parent
  // directory was made either.
  EXPECT_FALSE(fs::exists(dir + "/no"));
}

TEST_F(StartupWorld, AFailedConnectionIsFatalAndNeverShowsThePassword) {
  const auto config = world.Config();
  const std::string wrongPassword = "Wr0ng-p@ss:word/x";
  // Asked for once, since the port stands both in the setting and in the expected message, and a
  // second call could return another.
  const unsigned int closedPort = ClosedPort();
  // The changes are laid over settings that work, so each case has one cause. Where exactMessage
  // is false, only the start of the message is compared and the rest may vary.
  struct Case {
    std::string name;
    Environment changes;
    std::string message;
    bool exactMessage;
  };
  // A setting refused for its value or combination reads "error opening database connection", a
  // file that cannot be used "error connecting to database". The mode is accepted in lower case
  // and reported in capitals, but a trailing blank is not trimmed. REQUIRED with a CA is refused
  // for the combination although the file named is a list and no certificate, so its contents are
  // not what decides.
  const Case cases[] = {
      // The client's own text names the host alone.
      {"closed port",
       {{"DB_HOST", "127.0.0.1:" + std::to_string(closedPort)}},
       "error connecting to database: 127.0.0.1:" + std::to_string(closedPort) +
           ": Error 2002 (HY000): Can't connect to server on '127.0.0.1' (",
       false},
      {"wrong password",
       {{"DB_PASSWORD", wrongPassword}},
       "error connecting to database: Error 1045 (28000): Access denied for user '" +
           config.User + "'@'127.0.0.1' (using password: YES)",
       true},
      // A server that offers no TLS cannot be requiring it.
      {"wrong password without TLS",
       {{"DB_PASSWORD", wrongPassword}, {"DB_SSL_MODE", "DISABLED"}},
       "error connecting to database: Error 1045 (28000): Access denied for user '" +
           config.User + "'@'127.0.0.1' (using password: YES)",
       true},
      {"unknown database",
       {{"DB_NAME", "no_such_world"}},
       "error connecting to database: Error 1049 (42000): Unknown database 'no_such_world'",
       true},
      {"unusable port", {{"DB_HOST", "127.0.0.1:abc"}}, "error opening database connection: ",
       false},
      // TLS settings that cannot work stop the run before the server is contacted.
      {"unknown TLS mode",
       {{"DB_SSL_MODE", "VERIFY"}},
       "error opening database connection: DB_SSL_MODE \"VERIFY\" is none of DISABLED, PREFERRED, "
       "REQUIRED, VERIFY_CA or VERIFY_IDENTITY",
       true},
      {"empty TLS mode", {{"DB_SSL_MODE", ""}}, "error opening database connection: DB_SSL_MODE \"\"",
       false},
      {"TLS mode with a blank",
       {{"DB_SSL_MODE", "REQUIRED "}},
       "error opening database connection: DB_SSL_MODE \"REQUIRED \"",
       false},
      {"verifying without a CA",
       {{"DB_SSL_MODE", "verify_ca"}},
       "error opening database connection: DB_SSL_MODE VERIFY_CA needs DB_SSL_CA, a PEM file of the "
       "CA certificates to trust",
       true},
      {"a CA that nothing would check",
       {{"DB_SSL_MODE", "REQUIRED"}, {"DB_SSL_CA", dir + "/items.csv"}},
       "error opening database connection: DB_SSL_CA is used only by DB_SSL_MODE VERIFY_CA and "
       "VERIFY_IDENTITY, not by REQUIRED",
       true},
      {"missing CA file",
       {{"DB_SSL_MODE", "VERIFY_IDENTITY"}, {"DB_SSL_CA", dir + "/missing.pem"}},
       "error connecting to database: open " + dir + "/missing.pem: no such file or directory",
       true},
      {"missing server key file",
       {{"DB_SERVER_PUBLIC_KEY", dir + "/missing.pem"}},
       "error connecting to database: open " + dir + "/missing.pem: no such file or directory",
       true},
      {"server key file without a key",
       {{"DB_SERVER_PUBLIC_KEY", dir + "/items.csv"}},
       "error connecting to database: DB_SERVER_PUBLIC_KEY " + dir +
           "/items.csv holds no RSA public key in PEM form",
       true},
  };
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
  for (const Case& c : cases) {
    Environment environment = world.ToolEnvironment();
    for (const auto& [name, value] : c.changes) environment[name] = value;
    const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir);
    EXPECT_EQ(run.exitCode, 1) << c.name;
    // Stops the test when the count is off, because messages[0] is read next and would not exist
    // in an empty vector.
    ASSERT_EQ(run.messages.size(), 1u) << c.name << ": " << run.standardError;
    if (c.exactMessage) {
      EXPECT_EQ(run.messages[0], c.message) << c.name;
    } else {
      EXPECT_TRUE(run.messages[0].starts_with(c.message)) << c.name << ": " << run.messages[0];
    }
    EXPECT_TRUE(AllLogLines(run.standardError)) << run.standardError;
    // The password searched for is the one this run was given, changed or not. It must not be
    // empty: an empty text is found at position 0 and would fail the check.
    EXPECT_EQ(run.standardError.find(environment["DB_PASSWORD"]), std::string::npos) << c.name;
  }
  EXPECT_EQ(StoredItems(), 0);
}

// The settings reach the client one by one, so a password may hold "@", ":" and "/".
TEST_F(StartupWorld, APasswordWithSeparatorCharactersConnects) {
  // Accounts belong to the whole server, not to one database, so the name is made from the world's
  // to keep tests that run side by side apart.
  const std::string user = "u_" + world.Name();
  const std::string password = "p@ss:w/rd)@tcp(x";
  world.Sql("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY '" + password + "'; GRANT ALL ON " +
            world.Name() + ".* TO '" + user + "'@'127.0.0.1'");
  Environment environment = world.ToolEnvironment();
  environment["DB_USER"] = user;
  environment["DB_PASSWORD"] = password;
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
  const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir);
  // Dropped before the checks, since removing the world's database does not remove the account.
  world.Sql("DROP USER '" + user + "'@'127.0.0.1'");
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.messages,
            std::vector<std::string>{"Successfully wrote item 2000007 - Cap to database"});
  EXPECT_EQ(StoredItems(), 1);
}

// An empty DB_USER is the empty account name, which the client library cannot send: the run
// stops before connecting, and an account named after the system user, which the library
// would send instead and which could log in and write here, never sees a login.
TEST_F(StartupWorld, AnEmptyAccountNameNeverLogsInUnderTheSystemUsersName) {
  const auto config = world.Config();
  const std::string name = SystemUserName();
  ASSERT_FALSE(name.empty());
  const std::string account = "'" + name + "'@'127.0.0.1'";
  // True only when the account was missing. One that existed already is neither changed here nor
  // dropped at the end, which matters when the name is "root".
  const bool made = world.Value("SELECT COUNT(*) FROM mysql.user WHERE User = '" + name +
                                "' AND Host = '127.0.0.1'") == "0";
  if (made) world.Sql("CREATE USER " + account + "; GRANT ALL ON " + world.Name() + ".* TO " + account);
  // The look-alike account would get in without a password.
  EXPECT_TRUE(db::mysql::Connect(db::mysql::MySqlConfig{config.Host, name, "", world.Name()}));
  // Connect also stored the connection as the process-wide handle; the login was needed only to
  // show that the account works, so the handle is cleared.
  db::mysql::SetMySql(nullptr);

  const Environment common = {{"DB_HOST", config.Host}, {"DB_NAME", world.Name()},
                              {"USER", name},           {"LOGNAME", name},
                              {"PATH", "/usr/bin:/bin"}};
  // This environment sets DB_USER to empty text while the common one leaves it unset; both have to
  // be refused with the same message.
  Environment empty = common;
  empty["DB_USER"] = "";
  empty["DB_PASSWORD"] = "";
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
  for (const Environment& environment : {empty, common}) {
    const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir);
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    EXPECT_EQ(run.messages, std::vector<std::string>{EmptyAccount(dir, "was not found")});
  }
  EXPECT_EQ(StoredItems(), 0);
  if (made) world.Sql("DROP USER " + account);
}

TEST_F(StartupWorld, AListWithoutRowsWritesNothing) {
  struct Case {
    std::string content;
    int exitCode;
    std::string standardError;
  };
  // No record at all is an error, and blank lines count as none, but a header alone is a valid
  // list of no rows, with or without its line feed, and ends with 0 and no output.
  const Case cases[] = {
      {"", 2, "empty csv file given\n"},
      {"\n\n\r\n", 2, "empty csv file given\n"},
      {"entry,name\n", 0, ""},
      {"entry,name", 0, ""},
  };
  for (const Case& c : cases) {
    WriteFile(dir + "/items.csv", c.content);
    const ToolRun run = RunTool({"-filename", "items.csv"}, world.ToolEnvironment(), dir);
    EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.content);
    EXPECT_EQ(run.standardError, c.standardError);
    EXPECT_TRUE(fs::exists(dir + "/items.csv"));
  }
  EXPECT_EQ(StoredItems(), 0);
}

TEST_F(StartupWorld, AFaultAnywhereInTheListWritesNoRowAtAll) {
  // Two rows that could be stored come before the fault, so a tool that wrote rows as it read them
  // would leave some behind.
  const std::string good = "2000007,Cap,10\n2000007,Cap again,12\n";
  struct Case {
    std::string name;
    std::string content;
    std::string errorStart;  // the whole text when errorEnd is empty
    std::string errorEnd;
  };
  const Case cases[] = {
      {"extra field", "entry,name,ItemLevel\n" + good + "2000007,Cap,10,x\n",
       "record on line 4: wrong number of fields", ""},
      {"missing field", "entry,name,ItemLevel\n" + good + "2000007,Cap\n",
       "record on line 4: wrong number of fields", ""},
      {"bare quote", "entry,name,ItemLevel\n" + good + "2000007,C\"ap,10\n",
       "parse error on line 4, column ", "bare \" in non-quoted-field"},
      {"unclosed quote", "entry,name,ItemLevel\n" + good + "2000007,\"Cap,10\n",
       "record on line 4; parse error on line 5, column ",
       "extraneous or missing \" in quoted-field"},
      {"no integer", "entry,name,ItemLevel\n" + good + "2000007,Cap,abc\n",
       "record 4, column 3", "\"abc\""},
      {"unused column", "entry,name,class\n2000007,Cap,4\n2000007,Cap,4x\n", "record 3, column 3",
       "\"4x\""},
  };
  for (const Case& c : cases) {
    WriteFile(dir + "/items.csv", c.content);
    const ToolRun run = RunTool({"-filename", "items.csv"}, world.ToolEnvironment(), dir);
    EXPECT_EQ(run.exitCode, 2) << c.name;
    // The bare error text: one line, no log prefix.
    const std::string& text = run.standardError;
    // The first line feed must be the last character. Empty text would pass, as both sides are
    // then the largest size_t, and is caught by the checks that follow.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << c.name << ": " << text;
    if (c.errorEnd.empty()) {
      EXPECT_EQ(text, c.errorStart + "\n") << c.name;
    } else {
      EXPECT_TRUE(text.starts_with(c.errorStart)) << c.name << ": " << text;
      EXPECT_NE(text.find(c.errorEnd), std::string::npos) << c.name << ": " << text;
    }
    EXPECT_EQ(StoredItems(), 0) << c.name;
  }
}

// The environment file "../../.env" fills in the settings the process environment lacks; it
// never replaces one that is set, even to empty text, and a faulty file applies nothing.
TEST_F(StartupWorld, TheEnvironmentFileOnlyFillsInUnsetVariables) {
  const auto config = world.Config();
  const std::string fileSettings = "export DB_HOST=" + config.Host + "\nDB_USER: '" + config.User +
                                   "'\nDB_PASSWORD=\"" + config.Password + "\" # the account\n";
  const std::string denied = "error connecting to database: Error 1045 (28000): Access denied "
                             "for user '" + config.User + "'@'127.0.0.1' (using password: NO)";
  const std::string stored = "Successfully wrote item 2000007 - Cap to database";
  const std::string worldName = "DB_NAME=" + world.Name() + "\n";
  // The settings followed by a comment line that brings the file to `size` bytes.
  const auto padded = [&](std::size_t size) {
    const std::string text = fileSettings + worldName + "#";
    // size must be at least text.size(), or the unsigned subtraction wraps round. With 1 << 20 the
    // file has exactly 1,048,576 bytes, the largest size expected to be applied.
    return text + std::string(size - text.size(), 'x');
  };
  // Only the password is missing, and each faulty file holds it before the fault: had the file
  // been applied up to there, the login would succeed instead of being denied.
  const Environment noPassword = {
      {"DB_HOST", config.Host}, {"DB_USER", config.User}, {"DB_NAME", world.Name()}};
  struct Case {
    std::string name;
    std::string envFile;
    Environment environment;
    std::string message;
  };
  // A second statement may follow a closing quote on the same line, whereas the word "junk" makes
  // the file faulty. In the file, the escaped case ends with two backslashes and a quote, and that
  // quote still does not close the value. Where DB_USER ends up empty, the message also tells what
  // became of the file.
  const Case cases[] = {
      {"all from the file", fileSettings + "DB_NAME=" + world.Name() + "\n",
       {{"PATH", "/usr/bin:/bin"}}, stored},
      {"set variable wins", fileSettings + "DB_NAME=no_such_world\n",
       {{"DB_NAME", world.Name()}}, stored},
      {"empty variable wins", fileSettings + "DB_NAME=" + world.Name() + "\n",
       {{"DB_PASSWORD", ""}}, denied},
      {"bad name applies nothing", fileSettings + "NOT-A-NAME=1\n", noPassword, denied},
      {"unterminated quote applies nothing", fileSettings + "DB_EXTRA=\"open\n", noPassword,
       denied},
      {"a statement after a closing quote", fileSettings + "DB_EXTRA=\"x\" " + worldName,
       {{"PATH", "/usr/bin:/bin"}}, stored},
      {"text after a closing quote applies nothing",
       fileSettings + "DB_NAME=\"" + world.Name() + "\" junk\n", noPassword, denied},
      {"an escaped quote never closes", fileSettings + "DB_EXTRA=\"x\\\\\"\n", noPassword,
       denied},
      {"a file of 1 MiB", padded(1 << 20), {{"PATH", "/usr/bin:/bin"}}, stored},
      {"a file over 1 MiB applies nothing", padded((1 << 20) + 1), noPassword, denied},
      {"empty account from the file", "DB_HOST=" + config.Host + "\nDB_USER=\nDB_PASSWORD=\n",
       {{"DB_NAME", world.Name()}}, EmptyAccount(dir, "was applied")},
      {"a faulty file leaves the account empty", fileSettings + "NOT-A-NAME=1\n",
       {{"DB_NAME", world.Name()}}, EmptyAccount(dir, "was faulty and applied nothing")},
  };
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
  for (const Case& c : cases) {
    WriteFile(dir + "/../../.env", c.envFile);
    world.Sql("DELETE FROM item_template_new_vendor");
    // Uses the case's environment by itself, not the world's full one, so a missing setting can
    // come only from the file.
    const ToolRun run = RunTool({"-filename", "items.csv"}, c.environment, dir);
    // The expected message settles the rest: the stored one means status 0 and one row, any other
    // status 1 and none.
    EXPECT_EQ(run.exitCode, c.message == stored ? 0 : 1) << c.name << ": " << run.standardError;
    EXPECT_EQ(run.messages, std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(StoredItems(), c.message == stored ? 1 : 0) << c.name;
    EXPECT_EQ(run.standardError.find(config.Password), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace valdrith::testing
