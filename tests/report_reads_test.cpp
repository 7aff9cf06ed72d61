// The report reads its rows many list rows to a statement. Its page is, byte for byte but for
// the time it was read, the page of the same rows read one at a time by the reader below (the
// reads the report made before it read set-wise), for the sample world and for a long random
// world with shared spells, repeated entries, failed rows and rows that cannot be read in full.
// Through the benchmark's relay, the report takes a few round trips per thousand rows, and the
// preview no more than a run plus its page's few.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/db/mysql/records/item_constants.h"
#include "internal/pass/item_list.h"
#include "internal/pass/row_log.h"
#include "internal/platform/numbers.h"
#include "internal/report/page.h"
#include "internal/report/report_rows.h"
#include "internal/report/run_rows.h"
#include "tests/random_rows.h"
#include "tests/random_world.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using db::mysql::DbItem;
using db::mysql::DbItemCsv;
using db::mysql::DbSpell;
using db::mysql::MySqlDb;
using report::ReportRow;

const std::string kRelayBinary = VALDRITH_RELAY_BINARY;

// One list row read as the report read it before it read set-wise: the staged item, the source
// item, then slot by slot the source spell and its copy, each by its own statement; the first
// failed read ends the row, its reason in the row.
ReportRow ReadRowAlone(MySqlDb& db, const DbItemCsv& listed) {
  using namespace db::mysql;
  ReportRow row;
  row.entry = listed.Entry;
  row.listedName = listed.Name;
  row.listed = listed;
  row.sourceEntry = platform::WrappingSub(listed.Entry, ItemEntryOffset);
  const auto failed = [&](std::string_view table, std::string_view key, int64_t id,
                          const platform::Error& error) {
    row.readError = fmt::format("reading {} {} {}: {}", table, key, id, error.Message());
    return row;
  };
  auto staged = db.FindItem(kDestItemTable, row.entry);
  if (!staged) return failed(kDestItemTable, "entry", row.entry, staged.error());
  row.staged = *staged;
  row.stagedRead = true;
  auto source = db.FindItem(kSourceItemTable, row.sourceEntry);
  if (!source) return failed(kSourceItemTable, "entry", row.sourceEntry, source.error());
  row.source = *source;
  const auto slots = [](const std::optional<DbItem>& item) {
    return item ? std::array{item->SpellId1.value_or(0), item->SpellId2.value_or(0),
                             item->SpellId3.value_or(0)}
                : std::array<int64_t, 3>{};
  };
  const auto oldIds = slots(row.source), newIds = slots(row.staged);
  for (size_t slot = 0; slot < 3; ++slot) {
    if (oldIds[slot] == 0 && newIds[slot] == 0) continue;
    report::SpellChange change{static_cast<int>(slot + 1), oldIds[slot], newIds[slot], {}, {}};
    if (change.oldId != 0) {
      auto spell = db.FindSpell(kSourceSpellTable, change.oldId);
      if (!spell) return failed(kSourceSpellTable, "ID", change.oldId, spell.error());
      change.oldSpell = *spell;
    }
    if (change.newId != 0) {
      auto spell = db.FindSpell(kDestSpellTable, change.newId);
      if (!spell) return failed(kDestSpellTable, "ID", change.newId, spell.error());
      change.newSpell = *spell;
    }
    row.spells.push_back(std::move(change));
  }
  return row;
}

// The page that the report writes for `list`, from rows read one at a time, with what the
// run's log (when there is one) tells of each.
std::string PageOfRowsAlone(MySqlDb& db, const pass::ItemList& list,
                            const std::optional<std::string>& log, const report::PageInfo& info) {
  std::istringstream logStream(log.value_or(""));
  pass::RowLogReader logReader(logStream);
  // What the log says of each row is judged as the report judges it, whatever the reads.
  std::istringstream endsStream(log.value_or(""));
  report::EntryWriters writers(list, log ? report::ReadLoggedEnds(endsStream, list)
                                         : std::vector<report::LoggedEnd>{});
  report::RowChecks checks(std::nullopt);
  std::vector<ReportRow> rows;
  for (size_t index = 0; index < list.size(); ++index) {
    const DbItemCsv& listed = list[index];
    ReportRow row = ReadRowAlone(db, listed);
    row.line = list.Line(index);
    if (log) {
      auto record = logReader.Next(listed);
      EXPECT_TRUE(record) << record.error().Message();
      if (record) row.outcome = *record;
    }
    report::JudgeRow(row, index, checks, writers);
    rows.push_back(std::move(row));
  }
  if (log) {
    EXPECT_TRUE(logReader.Finish());
  }
  return report::RenderPage(rows, info);
}

// The page with the time of its reading taken out.
std::string WithoutTime(const std::string& page) {
  static const std::regex read(" · read [^<]*</div>");
  return std::regex_replace(page, read, " · read </div>", std::regex_constants::format_first_only);
}

// Where two pages part: the first differing line of each, and how many lines each has.
std::string FirstDifference(const std::string& page, const std::string& expected) {
  std::istringstream a(page), b(expected);
  std::string lineA, lineB;
  for (size_t number = 1;; ++number) {
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    if (!moreA && !moreB) return "";
    if (moreA != moreB || lineA != lineB) {
      return fmt::format("line {}:\n  page:     {}\n  expected: {}", number,
                         moreA ? lineA.substr(0, 2000) : "(end)",
                         moreB ? lineB.substr(0, 2000) : "(end)");
    }
  }
}

// Runs the report on items.csv in `dir` (with -log run.log when `log` is given) and compares
// its page with the page of the rows read one at a time.
void ExpectThePageOfRowsAlone(const TestWorld& world, const std::string& dir,
                              const std::optional<std::string>& log) {
  SCOPED_TRACE(log ? "with -log" : "without -log");
  std::vector<std::string> args{"-filename", "items.csv", "-out", "page.html"};
  if (log) {
    WriteFile(dir + "/run.log", *log);
    args.insert(args.end(), {"-log", "run.log"});
  }
  const ToolRun report = RunProgram(kReportBinary, args, world.ToolEnvironment(), dir);
  auto list = pass::ParseItemList(ReadFile(dir + "/items.csv"));
  ASSERT_TRUE(list) << list.error().Message();
  const auto db = world.Connect();
  ASSERT_NE(db, nullptr);
  const std::string expected =
      PageOfRowsAlone(*db, *list, log,
                      report::PageInfo{.listPath = "items.csv",
                                       .database = world.Name(),
                                       .writtenAt = "",
                                       .mark = std::nullopt,
                                       .findings = {},
                                       .rowOutcomes = log.has_value(),
                                       .logPath = log ? "run.log" : ""});
  const std::string page = WithoutTime(ReadFile(dir + "/page.html"));
  EXPECT_EQ(FirstDifference(page, WithoutTime(expected)), "");
  EXPECT_EQ(page.size(), WithoutTime(expected).size());
  // A row not read in full sets the exit status, and only then.
  EXPECT_EQ(report.exitCode, expected.find("Rows not read in full") == std::string::npos ? 0 : 1)
      << report.standardError;
}

TEST(ReportReads, PageOfTheSampleWorldIsThePageOfItsRowsReadOneAtATime) {
  TestWorld world;
  const std::string dir = MakeWorkDir();
  world.Sql(ReadFile(std::string(VALDRITH_SOURCE_DIR) + "/sample/world.sql"));
  const std::string list = ReadFile(std::string(VALDRITH_SOURCE_DIR) + "/sample/items.csv");
  // The sample reports the second of two runs, which updates what the first one stored.
  ASSERT_EQ(RunOnList(world, dir, list, {"-tier", "2"}).exitCode, 0);
  const ToolRun second = RunOnList(world, dir, list, {"-tier", "2"});
  ASSERT_EQ(second.exitCode, 0) << second.standardError;
  ExpectThePageOfRowsAlone(world, dir, second.standardError);
  ExpectThePageOfRowsAlone(world, dir, std::nullopt);
}

// The first seed whose world runs to its end.
RandomWorld WorldThatRunsToItsEnd() {
  for (uint64_t seed = 1;; ++seed) {
    RandomWorld world = MakeRandomWorld(seed);
    if (!world.endsFatally) return world;
  }
}

// The list's rows again and again, until it holds at least `rows`.
std::string Repeated(const std::string& list, size_t rows) {
  const size_t headerEnd = list.find('\n') + 1;
  const std::string body = list.substr(headerEnd);
  const auto parsed = pass::ParseItemList(list);
  const size_t bodyRows = parsed && !parsed->empty() ? parsed->size() : rows;
  std::string repeated = list.substr(0, headerEnd);
  for (size_t held = 0; held < rows; held += bodyRows) repeated += body;
  return repeated;
}

TEST(ReportReads, PageOfALongRandomWorldIsThePageOfItsRowsReadOneAtATime) {
  TestWorld world;
  const std::string dir = MakeWorkDir();
  const RandomWorld random = WorldThatRunsToItsEnd();
  world.Sql(random.sql);
  // Several reads' worth of rows, the last read a short one.
  const std::string list = Repeated(random.list, 4 * report::kRowsPerRead + 123);
  const ToolRun run = RunOnList(world, dir, list, {"-tier", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.standardError;

  // Values that only the binary protocol gives exactly; names longer than a first read of a
  // text takes; an item and a spell that cannot be read (a value out of the range of the
  // field), which fail their reads of many keys.
  world.Sql(fmt::format(
      "UPDATE spells_new_vendor s JOIN (SELECT DISTINCT spellid_1 AS id "
      "FROM item_template_new_vendor WHERE spellid_1 > {0} ORDER BY spellid_1 LIMIT 2) used "
      "ON s.ID = used.id SET s.name_lang_enUS = REPEAT('A long name ', 30);"
      "UPDATE item_template_new_vendor SET dmg_min1 = 1234567, dmg_max1 = 7654321 "
      "WHERE class = 2 ORDER BY entry LIMIT 1;"
      "ALTER TABLE item_template_new_vendor MODIFY displayid BIGINT UNSIGNED NOT NULL DEFAULT 0;"
      "UPDATE item_template_new_vendor SET displayid = 18446744073709551615 "
      "ORDER BY entry DESC LIMIT 1;"
      "ALTER TABLE spell_dbc MODIFY SpellLevel BIGINT UNSIGNED NOT NULL DEFAULT 0;"
      "UPDATE spell_dbc SET SpellLevel = 18446744073709551615 WHERE ID = {1}",
      kSpellOffset, kFirstSpell + 3));
  ExpectThePageOfRowsAlone(world, dir, std::nullopt);
  ExpectThePageOfRowsAlone(world, dir, run.standardError);

  // The page shows what the world was made to hold.
  const std::string page = ReadFile(dir + "/page.html");
  for (const char* shown :
       {"<summary>Failed (", "<summary>Skipped (", "<summary>Not read in full (", "1234567",
        "7654321", "<summary>Spell copies shared by several rows (", "A long name A long name"}) {
    EXPECT_NE(page.find(shown), std::string::npos) << shown;
  }
}

// The benchmark's relay (bench/relay.cpp) in front of the test server, on a free port: it
// carries one client connection at a time and counts their round trips.
class CountingRelay {
 public:
  CountingRelay(const std::string& serverHost, const std::string& dir)
      : counts_(dir + "/relay-counts") {
    const std::string serverPort = serverHost.substr(serverHost.rfind(':') + 1);
    for (int attempt = 0; attempt < 20 && pid_ < 0; ++attempt) {
      port_ = 20000 + static_cast<int>((getpid() * 7919 + attempt * 104729) % 40000);
      pid_ = fork();
      if (pid_ == 0) {
        execl(kRelayBinary.c_str(), kRelayBinary.c_str(), std::to_string(port_).c_str(),
              serverPort.c_str(), counts_.c_str(), nullptr);
        _exit(127);
      }
      if (!Listening()) {
        int status = 0;
        kill(pid_, SIGTERM);
        waitpid(pid_, &status, 0);
        pid_ = -1;
      }
    }
  }
  ~CountingRelay() { Halt(); }
  CountingRelay(const CountingRelay&) = delete;
  CountingRelay& operator=(const CountingRelay&) = delete;

  bool Started() const { return pid_ > 0; }
  std::string Host() const { return fmt::format("127.0.0.1:{}", port_); }

  // Stops the relay and gives the round trips it counted.
  int64_t Stop() { return Count("round_trips"); }
  // Once stopped: the round trips of the connection that made the most, the run's own on one
  // connection (a watching connection looks at a slow statement's session only under load).
  int64_t Busiest() { return Count("busiest"); }

 private:
  void Halt() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    stopped_ = true;
  }

  int64_t Count(std::string_view wanted) {
    Halt();
    if (!stopped_) return -1;
    std::istringstream counts(ReadFile(counts_));
    std::string name;
    int64_t value = 0;
    while (counts >> name >> value) {
      if (name == wanted) return value;
    }
    return -1;
  }

  // Whether the relay takes connections on its port (a probe that sends nothing counts no
  // round trip), within a few seconds; false when it gave up on the port.
  bool Listening() const {
    for (int wait = 0; wait < 100; ++wait) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) return false;
      const int probe = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port_));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool connected =
          connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(probe);
      if (connected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string counts_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool stopped_ = false;  // stopped after it ran: its counts are written
};

struct RelayedRun {
  ToolRun run;
  int64_t roundTrips = -1;
  int64_t busiestTrips = -1;  // of one connection
};

// Runs a built program in `dir` against `world` through a fresh relay, with `settings` over
// the world's environment.
RelayedRun ThroughRelay(const TestWorld& world, const std::string& dir, const std::string& binary,
                        const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& settings = {}) {
  std::map<std::string, std::string> environment = world.ToolEnvironment();
  for (const auto& [name, value] : settings) environment[name] = value;
  CountingRelay relay(environment["DB_HOST"], dir);
  EXPECT_TRUE(relay.Started());
  environment["DB_HOST"] = relay.Host();
  RelayedRun relayed;
  relayed.run = RunProgram(binary, args, environment, dir);
  relayed.roundTrips = relay.Stop();
  relayed.busiestTrips = relay.Busiest();
  return relayed;
}

// The benchmark's world of `rows` items (0 to 3 spells each) and its list of all of them as
// items.csv in `dir`.
void LoadBenchWorld(const TestWorld& world, const std::string& dir, int64_t rows) {
  world.Sql(std::regex_replace(ReadFile(std::string(VALDRITH_SOURCE_DIR) + "/bench/world.sql"),
                               std::regex("seq_1_to_10000"), fmt::format("seq_1_to_{}", rows)));
  std::string list = "entry,name,ItemLevel,Quality\n";
  for (int64_t i = 1; i <= rows; ++i) {
    list += fmt::format("{},Bench Item {} Mk II,{},{}\n", 2'000'000 + i, i, 150 + i % 100,
                        (i + 1) % 5);
  }
  WriteFile(dir + "/items.csv", list);
}

const std::vector<std::string> kListAndTier{"-filename", "items.csv", "-tier", "2"};

TEST(ReportReads, TheReportTakesFewRoundTripsAndThePreviewFewMoreThanARun) {
  constexpr int64_t kRows = 1500;
  TestWorld world;
  const std::string dir = MakeWorkDir();
  LoadBenchWorld(world, dir, kRows);
  const std::vector<std::string>& listAndTier = kListAndTier;

  // The preview first: it leaves the world as it found it, for the run.
  std::vector<std::string> previewArgs = listAndTier;
  previewArgs.insert(previewArgs.end(), {"-out", "preview.html"});
  const RelayedRun preview = ThroughRelay(world, dir, kPreviewBinary, previewArgs);
  ASSERT_EQ(preview.run.exitCode, 0) << preview.run.standardError;
  ASSERT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
  const RelayedRun run = ThroughRelay(world, dir, kToolBinary, listAndTier);
  ASSERT_EQ(run.run.exitCode, 0) << run.run.standardError;
  WriteFile(dir + "/run.log", run.run.standardError);
  const RelayedRun report = ThroughRelay(world, dir, kReportBinary,
                                         {"-filename", "items.csv", "-log", "run.log"});
  ASSERT_EQ(report.run.exitCode, 0) << report.run.standardError;

  // The relay sees every row's reads and writes: a run takes more than a round trip a row.
  EXPECT_GT(run.roundTrips, kRows);
  EXPECT_LE(report.roundTrips, kRows / 20) << "the report's round trips";
  EXPECT_LE(preview.roundTrips, run.roundTrips + kRows / 4)
      << "the preview's round trips, against the run's " << run.roundTrips;
}

// A re-run finds every spell copy stored already. The copies keep the row's batch going, so
// the re-run takes no more round trips than the first run, and its lines are those of a re-run
// whose statements go one at a time, where each stored copy fails on its duplicate key.
TEST(ReportReads, ARerunTakesNoMoreRoundTripsThanTheFirstRun) {
  constexpr int64_t kRows = 300;
  TestWorld world;
  const std::string dir = MakeWorkDir();
  LoadBenchWorld(world, dir, kRows);
  const RelayedRun first = ThroughRelay(world, dir, kToolBinary, kListAndTier);
  ASSERT_EQ(first.run.exitCode, 0) << first.run.standardError;
  const RelayedRun again = ThroughRelay(world, dir, kToolBinary, kListAndTier);
  ASSERT_EQ(again.run.exitCode, 0) << again.run.standardError;
  const RelayedRun oneAtATime = ThroughRelay(world, dir, kToolBinary, kListAndTier,
                                             {{"VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP", "1"}});
  // The run's own connection: a watching one adds looks at a statement that is slow under load.
  EXPECT_LE(again.busiestTrips, first.busiestTrips);
  EXPECT_EQ(again.run.messages, oneAtATime.run.messages);
  const auto copies = [](const RelayedRun& relayed) {
    return std::ranges::count_if(relayed.run.messages, [](const std::string& message) {
      return message.starts_with("Successfully copied spell");
    });
  };
  EXPECT_GT(copies(first), 0);
  EXPECT_EQ(copies(again), 0);
}

}  // namespace
}  // namespace valdrith::testing
