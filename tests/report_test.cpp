// valdrith-report after a run of the tool on a small world: what the page says about every list
// row, checked against values worked out here from the stored rows and the scaling rules, as
// the page's file holds it and as a real browser renders it; and that a reading account is
// all it needs.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "internal/report/report_rows.h"
#include "internal/pass/item_list.h"
#include "tests/chromium.h"
#include "tests/page_text.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using Environment = std::map<std::string, std::string>;

// Stat works with the two factors below and never sees kTier, so another tier here needs its own
// factors there.
constexpr int64_t kTier = 3;
constexpr double kTierMultiplier = 1.2;
constexpr double kCatchUp = 1.5;

// Two armor pieces, a weapon with two damage ranges, two spells; names that need escaping.
constexpr const char* kWorld =
    "INSERT INTO item_template (entry, name, displayid, class, subclass, Quality, itemlevel, "
    "armor, material, delay, dmg_min1, dmg_max1, dmg_min2, dmg_max2, statsCount, stat_type1, "
    "stat_value1, stat_type2, stat_value2, spellid_1) VALUES "
    "(1001, 'Helm <of> \"Ash\" & Bone', 1, 4, 4, 3, 200, 800, 6, 0, 0, 0, 0, 0, 2, 4, 30, 12, 30, "
    "0),"
    "(1002, 'Robe', 2, 4, 1, 2, 100, 50, 7, 0, 0, 0, 0, 0, 1, 5, 20, 0, 0, 5001),"
    "(1101, 'Axe', 3, 2, 1, 4, 200, 0, 1, 2600, 100, 150, 10, 20, 1, 7, 35, 0, 0, 5002);"
    "INSERT INTO spell_dbc (ID, name_lang_enUS, SpellLevel, Effect_1, EffectAura_1, "
    "EffectBasePoints_1) VALUES (5001, 'Insight +25 <&>', 60, 6, 13, 24), "
    "(5002, 'Thunder 250', 60, 2, 0, 249)";

// A quote inside a quoted csv field is written twice, so the first name parses to kHostileName.
// Its &amp; is five plain characters that the page must show as they are, not as a single &.
// kWorld has no item 1300, so the last row stays unstored.
constexpr const char* kList =
    "entry,name,Quality,ItemLevel\n"
    "2001001,\"Helm <b>&amp; \"\"Bold\"\" 'x'</b>\",4,232\n"
    "2001002,Robe of Tests,3,150\n"
    "2001101,Axe of Tests,4,245\n"
    "2001300,Lost Relic,4,232\n";
constexpr const char* kHostileName = R"(Helm <b>&amp; "Bold" 'x'</b>)";

// Damage per second as the page shows it: the first range's average over the delay in seconds,
// two decimals.
std::string DpsText(double low, double high, double delayMs) {
  // For the axe's source values, 100 and 150 average 125, and over 2.6 seconds that is 48.0769,
  // shown as 48.08.
  const double dps = std::round(100 * ((0.5 * (low + high)) / (delayMs / 1000))) / 100;
  return fmt::format("{:.2f}", dps);
}

// The result depends on the new item level and the two modifiers, not on the source's armor. For
// the helm, 232 * 1.4 * 9 is 2923.2, rounded up to 2924; for the robe, 150 * 1.2 * 1.2 gives 216.
// Since ceil makes a whole point out of a tiny floating-point excess, the order of the
// multiplications matters.
int64_t Armor(int64_t level, double qualityModifier, double materialModifier) {
  return static_cast<int64_t>(
      std::ceil((static_cast<double>(level) * qualityModifier) * materialModifier));
}

// The fraction is cut off here, where Armor rounds up. At weight 1, a value of 30 becomes 36 with
// the tier factor and 54 with the catch-up; at weight 2.25 the 36 first drops to 16 and ends at
// 24.
int64_t Stat(int64_t value, double weight) {
  return static_cast<int64_t>(
      std::trunc(((static_cast<double>(value) * kTierMultiplier) * (1.0 / weight)) * kCatchUp));
}

struct Report : ::testing::Test {
  void SetUp() override {
    world.Sql(kWorld);
    const ToolRun run = RunOnList(world, dir, kList, {"-tier", std::to_string(kTier)});
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    // Accounts belong to the whole server, not to one database, so the name is made from the
    // world's own, and TearDown has to drop the account.
    reader = "r" + world.Name();
    // SELECT on this one database is all the account is granted, so a report that tried to write
    // under it would be refused by the server.
    world.Sql(
        fmt::format("CREATE USER '{0}'@'127.0.0.1' IDENTIFIED BY 'read-only pw'; "
                    "GRANT SELECT ON {1}.* TO '{0}'@'127.0.0.1'",
                    reader, world.Name()));
  }
  void TearDown() override {
    world.Sql(fmt::format("DROP USER IF EXISTS '{}'@'127.0.0.1'", reader));
  }

  Environment ReaderEnvironment() const {
    Environment environment = world.ToolEnvironment();
    environment["DB_USER"] = reader;
    environment["DB_PASSWORD"] = "read-only pw";
    return environment;
  }
  // CHECKSUM TABLE gives a table's name and then its checksum, which is NULL for a table that does
  // not exist. Source and destination tables are both covered, so a change to either shows.
  std::string Checksums() const {
    std::string sums;
    for (const auto& row : world.Query("CHECKSUM TABLE item_template, spell_dbc, "
                                       "item_template_new_vendor, spells_new_vendor")) {
      sums += row[1].value_or("NULL") + ";";
    }
    return sums;
  }
  // A missing value comes back as an empty text. ExpectedLines turns some of these into numbers
  // with std::stod, which throws on it, so the row has to be there.
  std::string Staged(const std::string& expression, const std::string& table,
                     const std::string& where) const {
    return world.Value(fmt::format("SELECT {} FROM {} WHERE {}", expression, table, where))
        .value_or("");
  }

  // What each list row's line must say, worked out from the stored rows and the rules.
  std::map<std::string, std::vector<std::string>> ExpectedLines() const {
    const auto staged = [&](const std::string& column, int64_t entry) {
      return std::stod(
          Staged(column, "item_template_new_vendor", fmt::format("entry = {}", entry)));
    };
    // The damage and spell values are taken from what the run stored, so their lines test that the
    // page shows the stored values; armor and stats are worked out again by Armor and Stat.
    const double low1 = staged("dmg_min1", 2001101), high1 = staged("dmg_max1", 2001101);
    const double low2 = staged("dmg_min2", 2001101), high2 = staged("dmg_max2", 2001101);
    const auto spell = [&](int64_t id) {
      return std::pair(
          Staged("name_lang_enUS", "spells_new_vendor", fmt::format("ID = {}", id)),
          Staged("EffectBasePoints_1", "spells_new_vendor", fmt::format("ID = {}", id)));
    };
    // A copy's ID is the source spell's plus 3000000, so 5001 becomes 3005001.
    const auto [insight, insightPoints] = spell(3005001);
    const auto [thunder, thunderPoints] = spell(3005002);
    return {
        {"2001001",
         {kHostileName, "Helm <of> \"Ash\" & Bone 1001", "Rare → Epic", "200 → 232",
          fmt::format("800 → {}", Armor(232, 1.4, 9.0)),
          fmt::format("Strength 30 → {}", Stat(30, 1.0)),
          fmt::format("Defense rating 30 → {}", Stat(30, 2.25))}},
        {"2001002",
         {"Robe of Tests", "Robe 1002", "Uncommon → Rare", "100 → 150",
          fmt::format("50 → {}", Armor(150, 1.2, 1.2)),
          fmt::format("Intellect 20 → {}", Stat(20, 1.0)),
          fmt::format("5001 Insight +25 <&> → 3005001 {}", insight),
          fmt::format("base points 24 → {}", insightPoints)}},
        {"2001101",
         {"Axe of Tests", "Axe 1101", "Epic → Epic", "200 → 245",
          fmt::format("100–150 → {}–{}", low1, high1), fmt::format("10–20 → {}–{}", low2, high2),
          fmt::format("DPS {} → {}", DpsText(100, 150, 2600), DpsText(low1, high1, 2600)),
          fmt::format("Stamina 35 → {}", Stat(35, 1.0)),
          fmt::format("5002 Thunder 250 → 3005002 {}", thunder),
          fmt::format("base points 249 → {}", thunderPoints)}},
        {"2001300", {"Lost Relic", "1300 not in item_template", "not stored"}},
    };
  }

  // Checks the page's rows and summary, as held in `html`.
  void ExpectPageContent(const std::string& html) const {
    for (const auto& [entry, lines] : ExpectedLines()) {
      const std::vector<std::string> rows = TableRowTexts(html, entry);
      // One row exactly: with none, rows[0] would be invalid, and with two it would be open which
      // one was checked.
      ASSERT_EQ(rows.size(), 1u) << entry;
      for (const std::string& line : lines) {
        EXPECT_NE(rows[0].find(line), std::string::npos)
            << entry << ": " << line << "\nin: " << rows[0];
      }
    }
    const std::string text = PageText(html);
    for (const char* line :
         {"Rows in the list 4", "Rows stored 3", "Rows not stored 1",
          "Not stored (1) 2001300 Lost Relic", "cannot tell what this run stored", "Weapons: damage per second (1 item)",
          "Armor pieces: armor (2 items)"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Markup in names stays text.
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    // This holds for a browser's dump as well: a serialized page escapes the angle brackets of
    // text, while an unescaped name would have become an element. The page's own markup must
    // therefore do without a plain bold tag.
    EXPECT_EQ(html.find("<of>"), std::string::npos);
  }

  TestWorld world;
  const std::string dir = MakeWorkDir();
  std::string reader;
};

TEST_F(Report, ShowsEveryRowOldToNewWithAReadingAccount) {
  const std::string before = Checksums();
  const ToolRun run =
      RunProgram(kReportBinary, {"-filename", "items.csv"}, ReaderEnvironment(), dir);
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.standardOutput, dir + "/valdrith-report.html\n");
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(Checksums(), before);
  ExpectPageContent(ReadFile(dir + "/valdrith-report.html"));
}

TEST_F(Report, RendersInABrowser) {
  const auto chromium = FindChromium();
  ASSERT_TRUE(chromium)
      << "no chromium on PATH and VALDRITH_CHROMIUM unset: scripts/deps.sh installs it";
  const std::string page = dir + "/out/page.html";
  std::filesystem::create_directories(dir + "/out");
  const ToolRun run = RunProgram(kReportBinary, {"-filename", "items.csv", "-out", "out/page.html"},
                                 ReaderEnvironment(), dir);
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  ASSERT_EQ(run.standardOutput, page + "\n");

  const BrowserRun dom = RunChromium(*chromium, "file://" + page, {"--dump-dom"});
  ASSERT_EQ(dom.exitCode, 0) << dom.errors;
  ASSERT_NE(dom.output.find("<table class=\"rows\">"), std::string::npos)
      << dom.output.substr(0, 2000);
  ExpectPageContent(dom.output);

  const std::string shot = dir + "/out/page.png";
  const BrowserRun screenshot =
      RunChromium(*chromium, "file://" + page, {"--screenshot=" + shot, "--window-size=1280,2000"});
  ASSERT_EQ(screenshot.exitCode, 0) << screenshot.errors;
  const std::string png = ReadFile(shot);
  // The 24 bytes are the signature (8), the header chunk's length and type (8), and width and
  // height (4 each); substr throws if it starts past the end. Both sizes are big-endian: 05 00 is
  // 5 * 256 = 1280, and 07 d0 is 7 * 256 + 208 = 2000.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The image header: 1280 by 2000 pixels.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x05\x00\0\0\x07\xd0", 8));
}

TEST_F(Report, ReadsTheListWithOneStatementPerTable) {
  // 2001002 stands twice to show that one read serves both rows, and 2001300 has neither a staged
  // nor a source item.
  auto list = pass::ParseItemList("entry,name\n2001002,A\n2001002,B\n2001101,C\n2001300,D\n");
  ASSERT_TRUE(list) << list.error().Message();
  const auto db = world.Connect();
  ASSERT_NE(db, nullptr);
  // The counter belongs to the session, so it has to be read over the same connection that does
  // the reads, and as a difference.
  const int64_t executedBefore = SessionStatus(*db, "Com_stmt_execute");
  int rowsRead = 0;
  // The callback runs once per list row, repeated and missing ones included, not once per row
  // fetched.
  const auto rows = report::ReadReportRows(*db, *list, [&] { ++rowsRead; });
  EXPECT_EQ(rowsRead, 4);
  ASSERT_EQ(rows.size(), 4u);
  // One read of each table for the whole list: the staged items, the source items, the source
  // spells 5001 and 5002, and their copies 3005001 and 3005002.
  EXPECT_EQ(SessionStatus(*db, "Com_stmt_execute") - executedBefore, 4);
  EXPECT_LE(SessionStatus(*db, "Com_stmt_prepare"), 4);
  // Both rows of the repeated entry keep their own listed name and hold the full spell data;
  // handing what was fetched to the first row alone would leave the second one empty.
  for (const size_t index : {0, 1}) {
    ASSERT_EQ(rows[index].spells.size(), 1u) << index;
    EXPECT_EQ(rows[index].listedName, index == 0 ? "A" : "B");
    EXPECT_EQ(rows[index].spells[0].newId, 3005001);
    ASSERT_TRUE(rows[index].spells[0].newSpell);
    EXPECT_EQ(rows[index].spells[0].newSpell->ID, 3005001);
    ASSERT_TRUE(rows[index].spells[0].oldSpell);
    EXPECT_EQ(rows[index].spells[0].oldSpell->ID, 5001);
  }
  ASSERT_EQ(rows[2].spells.size(), 1u);
  ASSERT_TRUE(rows[2].spells[0].newSpell);
  EXPECT_EQ(rows[2].spells[0].newSpell->ID, 3005002);
  ASSERT_TRUE(rows[2].source && rows[2].staged);
  EXPECT_EQ(rows[2].source->Entry, 1101);
  EXPECT_EQ(rows[2].staged->Entry, 2001101);
  EXPECT_FALSE(rows[3].Staged());
  EXPECT_TRUE(rows[3].NotStaged());
  EXPECT_EQ(rows[3].sourceEntry, 1300);
}

TEST_F(Report, RefusesWhatItCannotUse) {
  WriteFile(dir + "/bad.csv", "entry,name\n2001001\n");
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string standardError;  // its beginning, or the message of its one log line
  } cases[] = {
      {{"-h"},
       0,
       "Usage: " + kReportBinary +
           " -filename <list> [-log <file> [-tier <n>]] [-out <page> | -sql <patch> [-undo "
           "<undo>] [-sql-tables <items>,<spells>]]\n\n"},
      {{"-x"}, 2, "flag provided but not defined: -x\nUsage: " + kReportBinary + " -filename"},
      {{}, 1, "item file is required"},
      {{"-filename", "missing.csv"}, 2, "open missing.csv: no such file or directory\n"},
      {{"-filename", "bad.csv"}, 2, "record on line 2: wrong number of fields\n"},
      {{"-filename", "items.csv", "-log", "missing.log"},
       2,
       "open missing.log: no such file or directory\n"},
      {{"-filename", "items.csv", "-log", "."}, 2, "open .: is a directory\n"},
      {{"-filename", "items.csv", "-out", "."}, 1, "create .: is a directory"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunProgram(kReportBinary, c.args, ReaderEnvironment(), dir);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.standardError;
    if (run.messages.size() == 1 && !run.standardError.starts_with(c.standardError)) {
      EXPECT_EQ(run.messages[0], c.standardError);
    } else {
      EXPECT_TRUE(run.standardError.starts_with(c.standardError)) << run.standardError;
    }
    EXPECT_EQ(run.standardOutput, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/valdrith-report.html"));
}

// -h tells what the command does, its flags with their defaults, every setting it reads and
// every exit status.
TEST_F(Report, HelpNamesFlagsSettingsAndExitStatuses) {
  const ToolRun run = RunProgram(kReportBinary, {"-h"}, ReaderEnvironment(), dir);
  EXPECT_EQ(run.exitCode, 0);
  const std::string& help = run.standardError;
  for (const std::string part :
       {"\nFlags:\n  -filename string\n    \tcsv of the items to read in\n"
        "  -log string\n    \tthe run's log (its standard error), to tell what became of each "
        "row\n"
        "  -out string\n    \tthe page to write (default \"valdrith-report.html\")\n"
        "  -sql string\n    \twrite an SQL file that puts the run's stored rows into the live "
        "world (needs -log and -tier)\n"
        "  -sql-tables string\n    \tITEMS,SPELLS: the live tables that the -sql file writes "
        "(default item_template,spell_dbc)\n"
        "  -tier int\n    \tthe run's tier: check that each row stored still holds what the pass "
        "gives at it\n"
        "  -undo string\n    \twith -sql, write the SQL file that takes the -sql file's rows out "
        "again\n",
        "\nSettings (environment variables):\n  DB_HOST ", "\n  DB_USER ", "\n  DB_PASSWORD ",
        "\n  DB_NAME ", "\n  DB_SSL_MODE ", "\n  DB_SSL_CA ", "\n  DB_SERVER_PUBLIC_KEY ", "../../.env",
        "\nExit status:\n  0  ", "\n  1  ", "\n  2  "}) {
    EXPECT_NE(help.find(part), std::string::npos) << part << "\nnot in:\n" << help;
  }
}

}  // namespace
}  // namespace valdrith::testing
