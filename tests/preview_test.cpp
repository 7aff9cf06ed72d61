// valdrith-preview on small worlds that each show one mistake: its finding line, its exit
// status, and that nothing of the preview stays in the destination tables, also when the
// preview is killed halfway; its page beside the report's after a real run; a destination that
// cannot roll back is refused.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/platform/log.h"
#include "internal/report/row_html.h"
#include "tests/chromium.h"
#include "tests/page_text.h"
#include "tests/preview_world.h"
#include "tests/private_server.h"
#include "tests/sql_client.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Environment = std::map<std::string, std::string>;

constexpr const char* kRefuseMantle =
    "CREATE TRIGGER refuse BEFORE UPDATE ON item_template_new_vendor FOR EACH ROW IF "
    "NEW.entry = 2000012 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF";

TEST(Preview, EachMistakeHasItsFindingAndNothingIsWritten) {
  struct Case {
    const char* name;
    const char* setup;  // statements on the world first, if any
    const char* list;
    const char* tier;
    const char* finding;  // one whole finding line, when one is expected
    int exitCode;
    const char* absent = nullptr;  // a text that no finding may hold: a false finding
  };
  const Case cases[] = {
      {"misspelled header", "", "entry,name,ItemLevl\n2000011,Hood,150\n", "1",
       "items.csv:1: header \"ItemLevl\" is not read: did you mean \"ItemLevel\"? (letter case "
       "counts)",
       0},
      {"the database's own spelling", "", "entry,name,itemlevel\n2000011,Hood,150\n", "1",
       "items.csv:1: header \"itemlevel\" is not read: did you mean \"ItemLevel\"? (letter case "
       "counts)",
       0},
      {"semicolons", "", "entry;name;ItemLevel\n2000011;Hood;150\n", "1",
       "items.csv:1: the header looks separated by \";\", but the list must be comma-separated: "
       "no column is read (save it as CSV with commas)",
       1},
      {"missing source item", "", "entry,name\n2000099,Lost\n", "1",
       "items.csv:2: entry 2000099: its source item 99 (the entry less 2,000,000) is not stored",
       1},
      {"offset left out", "", "entry,name\n11,Hood\n", "1",
       "items.csv:2: entry 11: its source item -1999989 is not stored, but 11 itself is: was the "
       "2,000,000 left out?",
       1},
      {"repeated entry", "", "entry,name\n2000011,Hood\n2000012,Mantle\n2000011,Cowl\n", "1",
       "items.csv:4: entry 2000011 repeats line 2: this later row wins", 0},
      {"missing destination table", "DROP TABLE spells_new_vendor", "entry,name\n2000011,Hood\n",
       "1",
       "items.csv: table spells_new_vendor does not exist: every row would fail (CREATE TABLE "
       "spells_new_vendor LIKE spell_dbc)",
       1},
      {"destination of another shape", "ALTER TABLE spells_new_vendor DROP COLUMN Category",
       "entry,name\n2000011,Hood\n", "1",
       "items.csv: spells_new_vendor has 26 columns and spell_dbc has 27: every copy into it "
       "would fail",
       1},
      {"run-ending weapon", "",
       "entry,name\n2000011,Hood\n2000013,Rod\n2000012,Mantle\n2000014,Axe\n", "1",
       "items.csv:3: the run would end here (Error getting DPS modifier: Item subclass is not a "
       "weapon 20): this row and the 2 after it would not be processed",
       1},
      {"quality without a modifier", "", "entry,name,Quality\n2000014,Axe,7\n", "1",
       "items.csv:2: entry 2000014: a quality without a modifier: Failed to scale DPS: invalid "
       "Quality key: 7",
       0},
      {"tier without factors", "", "entry,name\n2000011,Hood\n", "7",
       "items.csv: tier 7 is outside 1 to 5: stats and spells are scaled by a factor of 1.0", 0},
      {"shared spell", "", "entry,name,ItemLevel\n2000011,Hood,150\n2000012,Mantle,160\n", "1",
       "items.csv:3: spell copy 3005001 is shared by the rows of lines 2, 3: it holds the "
       "scaling of line 3, the last stored",
       0},
      {"a value that goes down", "", "entry,name,ItemLevel\n2000012,Mantle,10\n", "1",
       "items.csv:2: entry 2000012: lower than its source item: armor", 0},
      {"a row that would fail",
       "CREATE TRIGGER refuse BEFORE UPDATE ON item_template_new_vendor FOR EACH ROW IF "
       "NEW.entry = 2000012 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF",
       "entry,name\n2000011,Hood\n2000012,Mantle\n", "1",
       "items.csv:3: entry 2000012 would not be stored: Failed to write item 2000012 - Mantle: "
       "failed to insert item into item_template_new_vendor: Error 1644 (45000): refused / Rolled "
       "back item 2000012: nothing of it is stored",
       1},
      // Findings that were missing.
      {"a source at level 0", kMoreItems, "entry,name,ItemLevel\n2000015,Club,150\n", "1",
       "items.csv:2: entry 2000015: its source item 15 is at level 0: nothing is scaled from a "
       "level of 0 or below",
       0},
      {"a weapon whose damage is not rescaled", kMoreItems,
       "entry,name,ItemLevel\n2000015,Club,150\n", "1",
       "items.csv:2: entry 2000015: its damage keeps the stored values: Failed to scale DPS: Item "
       "(Entry: 15, Name: 'Club'): Cannot scale DPS: oldLevel is 0, not above 0",
       0},
      {"a slot naming a spell that is not stored", kMoreItems,
       "entry,name,ItemLevel\n2000016,Cape,150\n", "1",
       "items.csv:2: entry 2000016: its source item 16 names spell 9999, which spell_dbc does not "
       "hold: the slot keeps the ID",
       0},
      // An item with spells at level 0 is not stored: its spells cannot be scaled to it.
      {"an ItemLevel of 0", "", "entry,name,ItemLevel\n2000011,Hood,0\n", "1",
       "items.csv:2: entry 2000011: its ItemLevel is blank or 0, which counts as 0: the item is "
       "scaled to level 0",
       1},
      {"a blank ItemLevel", "", "entry,name,ItemLevel\n2000014,Axe,\n", "1",
       "items.csv:2: entry 2000014: its ItemLevel is blank or 0, which counts as 0: the item is "
       "scaled to level 0",
       0},
      {"a header after empty lines", "", "\n\nentry,name,ItemLevl\n2000011,Hood,150\n", "1",
       "items.csv:3: header \"ItemLevl\" is not read: did you mean \"ItemLevel\"? (letter case "
       "counts)",
       0},
      {"a run-ending weapon last", "", "entry,name\n2000011,Hood\n2000013,Rod\n", "1",
       "items.csv:3: the run would end here (Error getting DPS modifier: Item subclass is not a "
       "weapon 20): this row would not be processed",
       1},
      {"a finding past the run's end", kMoreItems,
       "entry,name,ItemLevel\n2000013,Rod,150\n2000016,Cape,150\n", "1",
       "items.csv:3: after the run's end: entry 2000016: its source item 16 names spell 9999, "
       "which spell_dbc does not hold: the slot keeps the ID",
       1},
      {"a repeat that fails", kRefuseMantle,
       "entry,name\n2000012,Mantle\n2000011,Hood\n2000012,Mantle\n", "1",
       "items.csv:4: entry 2000012 repeats line 2: this row would not be stored, and no earlier "
       "row of the entry is",
       1},
      {"a repeat that fails after one stored",
       "CREATE TRIGGER refuse BEFORE UPDATE ON item_template_new_vendor FOR EACH ROW IF "
       "NEW.name = 'Cowl' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF",
       "entry,name\n2000011,Hood\n2000011,Cowl\n", "1",
       "items.csv:3: entry 2000011 repeats line 2: this row would not be stored, so what line 2 "
       "stored stands",
       1},
      // False findings.
      {"a name holding a finding's text", "",
       "entry,name,ItemLevel\n2000011,Hood invalid Quality key: 3,150\n", "1", nullptr, 0,
       "quality"},
      {"an entry that is a stored item above the offset", kMoreItems, "entry,name\n2000017,Stray\n",
       "1",
       "items.csv:2: entry 2000017: its source item 17 (the entry less 2,000,000) is not stored", 1,
       "left out"},
      {"one item listed three times", "",
       "entry,name,ItemLevel\n2000011,Hood,150\n2000014,Axe,150\n2000011,Hood,160\n"
       "2000011,Hood,170\n",
       "1", "items.csv:5: entry 2000011 repeats line 4: this later row wins", 0, "shared"},
      {"rows past the run's end share no copy", "",
       "entry,name,ItemLevel\n2000011,Hood,150\n2000013,Rod,150\n2000012,Mantle,160\n", "1",
       nullptr, 1, "shared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    LoadWorld(world);
    // An earlier run's rows, which the preview would change.
    ASSERT_EQ(RunOnList(world, MakeWorkDir(), "entry,name,ItemLevel\n2000011,Hood,120\n").exitCode,
              0);
    if (*c.setup != '\0') world.Sql(c.setup);
    const std::string before = DestinationChecksums(world);
    const std::string dir = MakeWorkDir();
    const ToolRun run = Preview(world, dir, c.list, {"-tier", c.tier});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.standardError;
    const std::vector<std::string> findings = FindingLines(run.standardError);
    if (c.finding != nullptr) {
      EXPECT_NE(std::find(findings.begin(), findings.end(), c.finding), findings.end())
          << run.standardError;
    }
    if (c.absent != nullptr) {
      for (const std::string& finding : findings) {
        EXPECT_EQ(finding.find(c.absent), std::string::npos) << finding;
      }
    }
    EXPECT_EQ(run.standardOutput, dir + "/valdrith-preview.html\n");
    // The findings are on the page too.
    if (c.finding != nullptr) {
      EXPECT_NE(PageText(ReadFile(dir + "/valdrith-preview.html")).find(PageText(c.finding)),
                std::string::npos);
    }
    EXPECT_EQ(DestinationChecksums(world), before);
  }
}

TEST(Preview, ACleanListHasNoFindingsAndTheLogOfARun) {
  TestWorld world;
  LoadWorld(world);
  TestWorld other;
  LoadWorld(other);
  const std::string list = "entry,name,ItemLevel\n2000011,Hood,150\n2000014,Axe,170\n";
  const ToolRun preview = Preview(world, MakeWorkDir(), list);
  EXPECT_EQ(preview.exitCode, 0) << preview.standardError;
  EXPECT_EQ(FindingLines(preview.standardError), std::vector<std::string>{});
  const ToolRun run = RunOnList(other, MakeWorkDir(), list);
  EXPECT_EQ(preview.messages, run.messages);
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
}

TEST(Preview, ALackingPrivilegeIsFoundByTryingIt) {
  TestWorld world;
  LoadWorld(world);
  const std::string user =
      AccountWith(world, {"SELECT ON {db}.item_template", "SELECT ON {db}.spell_dbc",
                          "SELECT, INSERT, UPDATE, DELETE ON {db}.item_template_new_vendor",
                          "SELECT, INSERT, UPDATE ON {db}.spells_new_vendor"});
  Environment environment = world.ToolEnvironment();
  environment["DB_USER"] = user;
  environment["DB_PASSWORD"] = "pw";
  const ToolRun run =
      Preview(world, MakeWorkDir(), "entry,name\n2000011,Hood\n", {}, environment);
  world.Sql(fmt::format("DROP USER '{}'@'127.0.0.1'", user));
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  const std::vector<std::string> findings = FindingLines(run.standardError);
  ASSERT_FALSE(findings.empty()) << run.standardError;
  EXPECT_TRUE(findings[0].starts_with("items.csv: the account lacks CREATE TEMPORARY TABLES on "
                                      "the database, which every row needs: Error 1044 (42000)"))
      << findings[0];
}

// The rows' texts of a preview's page as a run's report words them: "would be stored" as
// "stored by this run".
std::vector<std::string> AsRun(std::vector<std::string> rows) {
  const report::StoredWords& preview = report::StoredWordsOf(report::PassKind::kPreview);
  const report::StoredWords& run = report::StoredWordsOf(report::PassKind::kRun);
  for (std::string& row : rows) {
    for (const auto& [from, to] : {std::pair{preview.last, run.last}, {preview.row, run.row}}) {
      for (size_t at; (at = row.find(from)) != std::string::npos;) row.replace(at, from.size(), to);
    }
  }
  return rows;
}

// On two copies of one world, a preview and a real run of a list that a weapon ends halfway,
// with repeats of earlier entries after it: the same log lines, the fatal one included, the same
// exit status, and the same rows on the preview's page and on the report of the run's log.
TEST(Preview, ARunEndingRowEndsThePreviewAsItEndsTheRun) {
  const auto chromium = FindChromium();
  ASSERT_TRUE(chromium) << "no chromium on PATH and VALDRITH_CHROMIUM unset";
  const std::string list = "entry,name,ItemLevel\n2000011,Hood,150\n2000014,Axe,170\n"
                           "2000013,Rod,150\n2000011,Hood,190\n2000012,Mantle,160\n";
  TestWorld previewed;
  LoadWorld(previewed);
  const std::string previewDir = MakeWorkDir();
  const ToolRun preview = Preview(previewed, previewDir, list);

  TestWorld ran;
  LoadWorld(ran);
  const std::string runDir = MakeWorkDir();
  const ToolRun realRun = RunOnList(ran, runDir, list);
  EXPECT_EQ(realRun.exitCode, 1);
  EXPECT_EQ(preview.exitCode, 1) << preview.standardError;
  // The log's lines, without the findings that follow them.
  const auto logLines = [](const std::string& standardError) {
    std::vector<std::string> messages;
    std::istringstream lines(standardError);
    for (std::string line; std::getline(lines, line);) {
      if (auto message = platform::LogMessage(line)) messages.emplace_back(*message);
    }
    return messages;
  };
  const std::vector<std::string> runLog = logLines(realRun.standardError);
  EXPECT_EQ(logLines(preview.standardError), runLog);
  ASSERT_FALSE(runLog.empty());
  EXPECT_TRUE(runLog.back().starts_with("Error getting DPS modifier"));
  EXPECT_EQ(FindingLines(preview.standardError),
            (std::vector<std::string>{
                "items.csv:4: the run would end here (Error getting DPS modifier: Item subclass is "
                "not a weapon 20): this row and the 2 after it would not be processed"}));
  WriteFile(runDir + "/run.log", realRun.standardError);
  const ToolRun report = RunProgram(kReportBinary, {"-filename", "items.csv", "-log", "run.log"},
                                    ran.ToolEnvironment(), runDir);
  ASSERT_NE(report.exitCode, 2) << report.standardError;
  const BrowserRun previewPage =
      RunChromium(*chromium, "file://" + previewDir + "/valdrith-preview.html", {"--dump-dom"});
  const BrowserRun reportPage =
      RunChromium(*chromium, "file://" + runDir + "/valdrith-report.html", {"--dump-dom"});
  ASSERT_EQ(previewPage.exitCode, 0) << previewPage.errors;
  ASSERT_EQ(reportPage.exitCode, 0) << reportPage.errors;
  // The Hood stands as its first row left it: the preview and the report both name that line.
  for (const char* entry : {"2000011", "2000012", "2000013", "2000014", "3005001"}) {
    const std::vector<std::string> rows = TableRowTexts(previewPage.output, entry);
    EXPECT_FALSE(rows.empty()) << entry;
    EXPECT_EQ(AsRun(rows), TableRowTexts(reportPage.output, entry)) << entry;
  }
  // Rows go by their lines in the list file, as the findings do.
  const std::vector<std::string> mantle = TableRowTexts(previewPage.output, "2000012");
  ASSERT_EQ(mantle.size(), 1u);
  EXPECT_TRUE(mantle[0].starts_with("6 ")) << mantle[0];
  // The staged Hood is the first row's, at level 150, not the repeat's past the end.
  EXPECT_NE(PageText(previewPage.output).find("Rows not processed 3"), std::string::npos)
      << PageText(previewPage.output);
  EXPECT_EQ(ran.Value("SELECT ItemLevel FROM item_template_new_vendor WHERE entry = 2000011"),
            "150");
}

// Each account lacks one thing; the preview names exactly what is lacking, and a table the
// account holds nothing on as hidden, not as missing.
TEST(Preview, NamesOnlyThePrivilegesThatAreLacking) {
  struct Case {
    const char* name;
    std::vector<std::string> grants;
    std::vector<std::string> findings;  // every finding of the world as a whole, in order
    bool seesTriggers = true;           // whether the account holds TRIGGER too
  };
  const std::string all = "CREATE TEMPORARY TABLES ON {db}.*";
  const Case cases[] = {
      {"what a run needs",
       {all, "SELECT ON {db}.item_template", "SELECT ON {db}.spell_dbc",
        "SELECT, INSERT, UPDATE, DELETE ON {db}.item_template_new_vendor",
        "SELECT, INSERT, UPDATE ON {db}.spells_new_vendor"},
       {}},
      {"what a run needs, without TRIGGER",
       {all, "SELECT ON {db}.item_template", "SELECT ON {db}.spell_dbc",
        "SELECT, INSERT, UPDATE, DELETE, TRIGGER ON {db}.item_template_new_vendor",
        "SELECT, INSERT, UPDATE ON {db}.spells_new_vendor"},
       // The server lists the triggers that the account may not read: there are none, so
       // nothing is said (a trigger that it may not read is refused, preview_triggers_test).
       {},
       false},
      {"no SELECT on spell_dbc",
       {all, "SELECT ON {db}.item_template",
        "SELECT, INSERT, UPDATE, DELETE ON {db}.item_template_new_vendor",
        "SELECT, INSERT, UPDATE ON {db}.spells_new_vendor"},
       {"items.csv: the account lacks SELECT on spell_dbc, which every row needs"}},
      {"no SELECT on a destination",
       {all, "SELECT ON {db}.item_template", "SELECT ON {db}.spell_dbc",
        "INSERT, UPDATE, DELETE ON {db}.item_template_new_vendor",
        "SELECT, INSERT, UPDATE ON {db}.spells_new_vendor"},
       {"items.csv: the account lacks SELECT on item_template_new_vendor, which every row needs"}},
      {"nothing on a destination",
       {all, "SELECT ON {db}.item_template", "SELECT ON {db}.spell_dbc",
        "SELECT, INSERT, UPDATE, DELETE ON {db}.item_template_new_vendor"},
       {"items.csv: table spells_new_vendor is hidden from the account, which holds no privilege "
        "on it: it may exist, but every row would fail",
        "items.csv: the account lacks SELECT on spells_new_vendor, which every row needs",
        "items.csv: the account lacks INSERT on spells_new_vendor, which every row needs",
        "items.csv: the account lacks UPDATE on spells_new_vendor, which every row needs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world;
    LoadWorld(world);
    std::vector<std::string> grants = c.grants;
    // Each account but one sees the destinations' triggers, so that only privileges are found.
    if (c.seesTriggers) grants.push_back("TRIGGER ON {db}.*");
    const std::string user = AccountWith(world, grants);
    Environment environment = world.ToolEnvironment();
    environment["DB_USER"] = user;
    environment["DB_PASSWORD"] = "pw";
    const ToolRun run = Preview(world, MakeWorkDir(), "entry,name\n2000011,Hood\n", {}, environment);
    world.Sql(fmt::format("DROP USER '{}'@'127.0.0.1'", user));
    std::vector<std::string> whole;
    for (const std::string& finding : FindingLines(run.standardError)) {
      // Without the server's own words, which name the account.
      if (finding.starts_with("items.csv: ")) whole.push_back(finding.substr(0, finding.find(": Error")));
    }
    EXPECT_EQ(whole, c.findings) << run.standardError;
    // With nothing lacking, the preview stages in its private copies and stores the row.
    if (std::string_view(c.name).starts_with("what a run needs")) {
      EXPECT_EQ(run.exitCode, 0) << run.standardError;
    }
  }
}

// Killed while a row waits in a trigger: the server rolls back the preview's one transaction,
// so the rows written before that one leave nothing either.
TEST(Preview, APreviewKilledHalfwayLeavesNothing) {
  TestWorld world;
  LoadWorld(world);
  ASSERT_EQ(RunOnList(world, MakeWorkDir(), "entry,name,ItemLevel\n2000011,Hood,120\n").exitCode,
            0);
  world.Sql("CREATE TRIGGER hold BEFORE UPDATE ON item_template_new_vendor FOR EACH ROW "
            "IF NEW.entry = 2000012 THEN SET @held = SLEEP(30); END IF");
  const std::string before = DestinationChecksums(world);
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n2000011,Hood,150\n2000014,Axe,150\n"
                                "2000012,Mantle,150\n");
  BackgroundTool preview({"-filename", "items.csv"}, world.ToolEnvironment(), dir, kPreviewBinary);
  const bool held = SessionWhere(world, "INFO LIKE 'SET @held%'", preview).has_value();
  ASSERT_TRUE(held) << preview.StandardError();
  preview.Kill();
  // The server ends the session, and its transaction with it.
  const auto gone = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < gone &&
         world.Value(fmt::format("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = "
                                 "'{}' AND ID <> CONNECTION_ID()",
                                 world.Name())) != "0") {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(DestinationChecksums(world), before);
}

// A preview stopped in the middle of a long list holds no lock that a run needs: a real run on
// the same rows beside it stores them at once, and the preview then ends as if alone.
TEST(Preview, ARunBesideAStoppedPreviewDoesNotWait) {
  TestWorld world;
  LoadWorld(world);
  ASSERT_EQ(RunOnList(world, MakeWorkDir(), "entry,name,ItemLevel\n2000011,Hood,120\n").exitCode,
            0);
  std::string list = "entry,name,ItemLevel\n";
  for (int repeat = 0; repeat < 1500; ++repeat) {
    list += fmt::format("2000011,Hood,{}\n2000012,Mantle,{}\n", 130 + repeat % 50, 140 + repeat % 50);
  }
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", list);
  BackgroundTool preview({"-filename", "items.csv"}, world.ToolEnvironment(), dir, kPreviewBinary);
  // Stopped once it has staged some rows, wherever it is in its row.
  while (preview.StandardError().find("Successfully wrote item 2000012") == std::string::npos &&
         !preview.Finished()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  preview.Pause();
  ASSERT_FALSE(preview.Finished()) << "the preview ended before it could be stopped";

  const auto start = Clock::now();
  const ToolRun run =
      RunOnList(world, MakeWorkDir(), "entry,name,ItemLevel\n2000011,Hood,150\n2000012,Mantle,160\n");
  const auto waited = Clock::now() - start;
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_LT(waited, std::chrono::seconds(5));
  preview.Resume();
  EXPECT_EQ(preview.Wait(std::chrono::seconds(120)), 0) << preview.StandardError();
  // The run's rows stand, and nothing of the preview's.
  EXPECT_EQ(world.Value("SELECT GROUP_CONCAT(ItemLevel ORDER BY entry) FROM "
                        "item_template_new_vendor"),
            "150,160");
}

// A row that times out waiting for a lock is run again, as in a run, both when the preview
// stages in private copies and when it stages in place (the destinations have a trigger). The
// wait is on the source row, which another session is updating; the server's lock wait is one
// second, so the test has a server of its own.
TEST(Preview, ARowThatTimesOutOnALockIsRunAgain) {
  PrivateServer server;
  ASSERT_TRUE(server.Started());
  LoadWorld(server);
  server.Sql("SET GLOBAL innodb_lock_wait_timeout = 1; CREATE TABLE noted (entry INT)");
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "private copies");
    if (inPlace) {
      server.Sql("CREATE TRIGGER note AFTER INSERT ON item_template_new_vendor FOR EACH ROW "
                 "INSERT INTO noted VALUES (NEW.entry)");
    }
    SqlClient locker(server.Setting("DB_HOST"), server.Setting("DB_USER"),
                     server.Setting("DB_PASSWORD"), server.Setting("DB_NAME"));
    locker.Sql("START TRANSACTION; UPDATE item_template SET name = 'Hood' WHERE entry = 11");
    const std::string dir = MakeWorkDir();
    WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n2000011,Hood,150\n");
    BackgroundTool preview({"-filename", "items.csv"}, server.ToolEnvironment(), dir,
                           kPreviewBinary);
    AwaitSession(server, preview,
                 "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                 "'%SELECT * FROM item_template WHERE entry = 11%'");
    ASSERT_FALSE(preview.Finished()) << preview.StandardError();
    // Past the first timeout, and before the last attempt gives up.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    locker.Sql("COMMIT");
    EXPECT_EQ(preview.Wait(std::chrono::seconds(30)), 0) << preview.StandardError();
    EXPECT_NE(preview.StandardError().find("Successfully wrote item 2000011 - Hood to database"),
              std::string::npos)
        << preview.StandardError();
    EXPECT_EQ(preview.StandardError().find("would not be stored"), std::string::npos)
        << preview.StandardError();
    EXPECT_EQ(server.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
    EXPECT_EQ(server.Value("SELECT COUNT(*) FROM noted"), "0");
  }
}

// A trigger on a destination that writes to a table that cannot roll back is refused before
// anything is sent; one that writes to a table that can is fired, and left with nothing.
TEST(Preview, TriggersAreFiredAndNothingStays) {
  TestWorld world;
  LoadWorld(world);
  world.Sql("CREATE TABLE audit_kept (entry INT) ENGINE = MyISAM; "
            "CREATE TABLE audit_undone (entry INT) ENGINE = InnoDB");
  world.Sql("CREATE TRIGGER keep AFTER INSERT ON item_template_new_vendor FOR EACH ROW "
            "INSERT INTO Audit_Kept VALUES (NEW.entry)");
  const std::string dir = MakeWorkDir();
  const ToolRun refused = Preview(world, dir, "entry,name\n2000011,Hood\n2000012,Mantle\n");
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.standardError,
            fmt::format("trigger keep on item_template_new_vendor writes to {}.audit_kept, a "
                        "MyISAM table, which cannot roll back: a preview would leave the "
                        "trigger's writes there, so none is made\n",
                        world.Name()));
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM audit_kept"), "0");

  world.Sql("DROP TRIGGER keep; CREATE TRIGGER note_entry AFTER INSERT ON item_template_new_vendor "
            "FOR EACH ROW INSERT INTO audit_undone VALUES (NEW.entry)");
  const ToolRun fired = Preview(world, dir, "entry,name\n2000011,Hood\n2000012,Mantle\n");
  EXPECT_EQ(fired.exitCode, 0) << fired.standardError;
  EXPECT_NE(fired.standardError.find("items.csv: the destinations have triggers (note_entry on "
                                     "item_template_new_vendor)"),
            std::string::npos)
      << fired.standardError;
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM audit_undone"), "0");
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM item_template_new_vendor"), "0");
}

TEST(Preview, RefusesADestinationThatCannotRollBack) {
  TestWorld world;
  LoadWorld(world);
  world.Sql("ALTER TABLE spells_new_vendor ENGINE = MyISAM");
  const std::string dir = MakeWorkDir();
  const ToolRun run = Preview(world, dir, "entry,name\n2000011,Hood\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.standardError,
            "spells_new_vendor is a MyISAM table, which cannot roll back: a preview would leave "
            "its writes there, so none is made (a run would also leave failed rows half "
            "written)\n");
  EXPECT_EQ(world.Value("SELECT COUNT(*) FROM spells_new_vendor"), "0");
  EXPECT_FALSE(std::filesystem::exists(dir + "/valdrith-preview.html"));
}

TEST(Preview, RefusesWhatItCannotUse) {
  TestWorld world;
  LoadWorld(world);
  const std::string dir = MakeWorkDir();
  // A list that a run would refuse is still previewed as far as it can be read, and exits 2.
  const ToolRun unparsable = Preview(world, dir, "entry,name\n2000011,Hood,extra\n");
  EXPECT_EQ(unparsable.exitCode, 2);
  EXPECT_EQ(FindingLines(unparsable.standardError),
            std::vector<std::string>{
                "items.csv:2: a run would refuse the list here (record on line 2: wrong number of "
                "fields): 3 fields, where the header has 2; the preview leaves it out and reads on"});
  // A list that a spreadsheet exported in another shape says so.
  const ToolRun semicolons = Preview(world, dir, "entry;name;ItemLevel\n2000011;\"Hood, old\";150\n");
  EXPECT_EQ(semicolons.exitCode, 2);
  EXPECT_EQ(FindingLines(semicolons.standardError),
            (std::vector<std::string>{
                "items.csv:2: a run would refuse the list here (parse error on line 2, column 9: "
                "bare \" in non-quoted-field): nothing after it has a sure meaning, so the preview "
                "reads no further",
                "items.csv:1: the header looks separated by \";\", but the list must be "
                "comma-separated: no column is read (save it as CSV with commas)"}));
  // A list of which nothing can be read is refused with the reason, told from its first lines.
  const ToolRun marked = Preview(world, dir, "\xEF\xBB\xBF\"entry\",\"name\"\n2000011,Hood\n");
  EXPECT_EQ(marked.exitCode, 2);
  EXPECT_EQ(marked.standardError,
            "parse error on line 1, column 4: bare \" in non-quoted-field\nitems.csv:1: the file "
            "starts with a byte order mark (the bytes EF BB BF) before a quoted header, which the "
            "list cannot take: save it without the mark\n");
  const ToolRun overList = Preview(world, dir, "entry,name\n2000011,Hood\n", {"-out", "items.csv"});
  EXPECT_EQ(overList.exitCode, 2);
  EXPECT_EQ(overList.standardError, "-out items.csv is the item list file: the page would write over it\n");
  EXPECT_EQ(ReadFile(dir + "/items.csv"), "entry,name\n2000011,Hood\n");
}

TEST(Preview, HelpNamesFlagsSettingsAndExitStatuses) {
  TestWorld world;
  const ToolRun run = RunProgram(kPreviewBinary, {"-h"}, world.ToolEnvironment(), MakeWorkDir());
  EXPECT_EQ(run.exitCode, 0);
  const std::string& help = run.standardError;
  for (const std::string& part :
       {"Usage: " + kPreviewBinary + " -filename <list> [-tier <n>] [-out <page>]\n",
        std::string("\nFlags:\n  -filename string\n    \tcsv of the items to read in\n"
                    "  -out string\n    \tthe page to write (default \"valdrith-preview.html\")\n"
                    "  -tier int\n    \ttier of the items to read in (default 1)\n"),
        std::string("\nSettings (environment variables):\n  DB_HOST "),
        std::string("../../.env"), std::string("\nExit status:\n  0  "), std::string("\n  1  "),
        std::string("\n  2  ")}) {
    EXPECT_NE(help.find(part), std::string::npos) << part << "\nnot in:\n" << help;
  }
}

// The preview's page of a clean list shows, row for row, what the report shows after a real
// run of the list, as a browser renders them.
TEST(Preview, ItsPageShowsTheRowsOfTheReportAfterARealRun) {
  const auto chromium = FindChromium();
  ASSERT_TRUE(chromium) << "no chromium on PATH and VALDRITH_CHROMIUM unset";
  const std::string list = "entry,name,ItemLevel\n2000011,Hood,150\n2000012,Mantle,160\n"
                           "2000014,Axe,170\n";
  TestWorld previewed;
  LoadWorld(previewed);
  const std::string previewDir = MakeWorkDir();
  ASSERT_EQ(Preview(previewed, previewDir, list).exitCode, 0);

  TestWorld ran;
  LoadWorld(ran);
  const std::string runDir = MakeWorkDir();
  const ToolRun realRun = RunOnList(ran, runDir, list);
  ASSERT_EQ(realRun.exitCode, 0);
  WriteFile(runDir + "/run.log", realRun.standardError);
  ASSERT_EQ(RunProgram(kReportBinary, {"-filename", "items.csv", "-log", "run.log"},
                       ran.ToolEnvironment(), runDir)
                .exitCode,
            0);

  const BrowserRun previewPage =
      RunChromium(*chromium, "file://" + previewDir + "/valdrith-preview.html", {"--dump-dom"});
  const BrowserRun reportPage =
      RunChromium(*chromium, "file://" + runDir + "/valdrith-report.html", {"--dump-dom"});
  ASSERT_EQ(previewPage.exitCode, 0) << previewPage.errors;
  ASSERT_EQ(reportPage.exitCode, 0) << reportPage.errors;
  EXPECT_NE(PageText(previewPage.output).find("Preview: nothing was written"), std::string::npos);
  EXPECT_EQ(PageText(previewPage.output).find("by this run"), std::string::npos);
  for (const char* entry : {"2000011", "2000012", "2000014", "3005001"}) {
    const std::vector<std::string> rows = TableRowTexts(previewPage.output, entry);
    EXPECT_FALSE(rows.empty()) << entry;
    EXPECT_EQ(AsRun(rows), TableRowTexts(reportPage.output, entry)) << entry;
  }
}

}  // namespace
}  // namespace valdrith::testing
