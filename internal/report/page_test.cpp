// The report page rendered from rows made by hand: what it counts, names, marks and escapes.

#include "internal/report/page.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <string>
#include <vector>

#include "internal/db/mysql/row_records.h"

namespace valdrith::report {
namespace {

using db::mysql::DbItem;
using db::mysql::DbSpell;

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

DbItem Armor(int64_t entry, std::string name, int64_t quality, int64_t level, int64_t armor) {
  DbItem item;
  item.Entry = entry;
  item.Name = std::move(name);
  item.Class = 4;
  item.Quality = quality;
  item.ItemLevel = level;
  item.Armor = armor;
  return item;
}

ReportRow Generated(int64_t entry, const std::string& name) {
  ReportRow row;
  row.entry = entry;
  row.listedName = name;
  row.sourceEntry = entry - db::mysql::ItemEntryOffset;
  row.stagedRead = true;
  row.source = Armor(row.sourceEntry, "Old " + name, 3, 200, 800);
  row.staged = Armor(entry, name, 4, 232, 2924);
  return row;
}

ReportRow Missing(int64_t entry, const std::string& name) {
  ReportRow row;
  row.entry = entry;
  row.listedName = name;
  row.sourceEntry = entry - db::mysql::ItemEntryOffset;
  row.stagedRead = true;
  return row;
}

PageInfo Info(std::string list, std::string database, std::string at) {
  PageInfo info;
  info.listPath = std::move(list);
  info.database = std::move(database);
  info.writtenAt = std::move(at);
  return info;
}

const PageInfo kInfo = Info("lists/<items>.csv", "world", "2026-01-02 03:04:05");

TEST(RenderPage, EscapesEveryTextFromTheListAndTheDatabase) {
  const std::string hostile = R"(<i>Salt & "Pepper"</i> 'x')";
  const std::string escaped = "&lt;i&gt;Salt &amp; &quot;Pepper&quot;&lt;/i&gt; &#39;x&#39;";
  ReportRow row = Generated(2000001, hostile);
  row.source->Name = hostile;
  SpellChange spell{1, 5, 3000005, DbSpell{}, DbSpell{}};
  spell.oldSpell->Name = hostile;
  spell.newSpell->Name = hostile;
  row.spells.push_back(spell);
  const std::vector<ReportRow> rows{row, Missing(2000002, hostile)};
  const std::string page = RenderPage(rows, Info(hostile, hostile, hostile));

  EXPECT_EQ(page.find("<i>"), std::string::npos);
  EXPECT_EQ(page.find("Salt & "), std::string::npos);
  // page title and line, new and source name, two spell names, the not-generated row and its
  // entry in the summary
  EXPECT_EQ(Count(page, escaped), 2u + 1 + 2 + 2 + 1 + 1 + 1) << page;
}

// A row that the tables contradict is not counted as stored: the summary counts and names it
// with what the tables hold, its line says so in place of "stored by this run", and every text
// of it, like the items outside the list, stays text.
TEST(RenderPage, CountsAndMarksWhatTheTablesContradict) {
  const std::string hostile = R"(<i>"x"</i>)";
  const std::string escaped = "&lt;i&gt;&quot;x&quot;&lt;/i&gt;";
  PageInfo info = kInfo;
  info.rowOutcomes = true;
  ReportRow stored = Generated(2000001, "Helm");
  stored.outcome = pass::RowRecord{};
  ReportRow changed = Generated(2000002, "Boots");
  changed.outcome = pass::RowRecord{};
  changed.contradiction = Contradiction{"changed since this run", {"name: " + hostile}};
  ReportRow gone = Missing(2000003, "Gloves");
  gone.outcome = pass::RowRecord{};
  gone.contradiction = Contradiction{"not in the tables", {"no item"}};

  PageWriter writer(info);
  for (const ReportRow& row : {stored, changed, gone}) writer.Add(row);
  writer.AddOutsideUses({"item 2000009 " + hostile});
  writer.AddChangedCopies({"spell copy 3000005 " + hostile});
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(writer.Finish(out));
  std::fclose(out);
  const std::string page(text, size);
  std::free(text);

  for (const std::string& line : std::vector<std::string>{
           "<td>Rows stored by this run</td><td>1</td>",
        "<td>Rows the tables contradict</td><td class=\"bad\">2</td>",
        "<td>Spell copies changed since this run</td><td class=\"bad\">1</td>",
        "<td>Items outside the list whose spell copy this run rewrote</td><td class=\"bad\">1</td>",
        "<li>2000002 Boots: changed since this run: name: " + escaped + "</li>",
        "<li>2000003 Gloves: not in the tables: no item</li>",
        "<span class=\"bad\">changed since this run</span><div class=\"why\">name: " + escaped,
        "<span class=\"bad\">not in the tables</span>"}) {
    EXPECT_NE(page.find(line), std::string::npos) << line << "\nin: " << page;
  }
  EXPECT_EQ(page.find("<i>"), std::string::npos);
  EXPECT_EQ(Count(page, " class=\"missing\">"), 2u);
  // Only the helm's line says it was stored.
  EXPECT_EQ(Count(page, "\nstored by this run"), 1u);
}

TEST(RenderPage, SummarisesTheListAndNamesTheRowsNotGenerated) {
  // A row whose staged item could not be read is neither generated nor known not to be.
  ReportRow unread = Missing(2000004, "Half Read");
  unread.stagedRead = false;
  unread.readError = "reading item_template_new_vendor entry 2000004: Error 2013 (HY000): Lost";
  const std::vector<ReportRow> rows{Generated(2000001, "Helm"), Missing(2000002, "Lost Relic"),
                                    Generated(2000003, "Boots"), unread};
  const std::string page = RenderPage(rows, kInfo);
  EXPECT_NE(page.find("<td>Rows in the list</td><td>4</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>Rows stored</td><td>2</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>Rows not stored</td><td class=\"bad\">1</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>Rows not read in full</td><td class=\"bad\">1</td>"), std::string::npos);
  EXPECT_NE(page.find("<li>2000002 Lost Relic</li>"), std::string::npos);
  EXPECT_NE(page.find("<li>2000004: reading item_template_new_vendor entry 2000004: Error 2013 "
                      "(HY000): Lost</li>"),
            std::string::npos);
  EXPECT_EQ(Count(page, "<li>"), 2u);
  EXPECT_EQ(Count(page, " class=\"missing\">"), 1u);
  // The armor chart has the two generated armor pieces.
  EXPECT_NE(page.find("Armor pieces: armor (2 items)"), std::string::npos);
  EXPECT_NE(page.find("Weapons: damage per second (0 items)"), std::string::npos);

  const std::string empty = RenderPage({}, kInfo);
  EXPECT_NE(empty.find("<td>Rows in the list</td><td>0</td>"), std::string::npos);
  EXPECT_EQ(Count(empty, "<summary>Rows "), 0u);
}

TEST(RenderPage, StandsAloneWithoutScriptsOrOutsideResources) {
  std::vector<ReportRow> rows;
  for (int64_t i = 0; i < 250; ++i) rows.push_back(Generated(2000001 + i, "Item"));
  const std::string page = RenderPage(rows, kInfo);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_FALSE(std::regex_search(page, std::regex(" on[a-z]+="))) << "an event handler";
  EXPECT_EQ(page.find("<link"), std::string::npos);
  EXPECT_EQ(page.find("@import"), std::string::npos);
  EXPECT_EQ(page.find("url("), std::string::npos);
  EXPECT_EQ(page.find("src="), std::string::npos);
  // The only address is the SVG namespace, which is a name and is never fetched.
  EXPECT_EQ(Count(page, "http"), Count(page, "xmlns=\"http://www.w3.org/2000/svg\""));

  // 250 rows in sections of 100, only the first open, and one table row per list row.
  EXPECT_EQ(Count(page, "<summary>Rows "), 3u);
  EXPECT_NE(page.find("<details open><summary>Rows 1–100: entries 2000001 to 2000100</summary>"),
            std::string::npos);
  EXPECT_NE(page.find("<details><summary>Rows 201–250: entries 2000201 to 2000250</summary>"),
            std::string::npos);
  EXPECT_EQ(Count(page, "<tr id=\"r"), 250u);
  EXPECT_NE(page.find("<tr id=\"r250\">"), std::string::npos);
}

TEST(RenderPage, ShowsEachValueOldToNew) {
  ReportRow row = Generated(2001101, "Greataxe");
  row.source->Class = row.staged->Class = 2;
  row.source->Armor = row.staged->Armor = 0;
  row.source->Delay = row.staged->Delay = 2600;
  row.source->MinDmg1 = 100;
  row.source->MaxDmg1 = 150;
  row.staged->MinDmg1 = 652;
  row.staged->MaxDmg1 = 1257;
  row.source->StatType1 = row.staged->StatType1 = 4;
  row.source->StatValue1 = 40;
  row.staged->StatValue1 = 69;
  row.source->StatType2 = 7;
  row.source->StatValue2 = 35;
  row.staged->StatType2 = 3;  // the list put another stat into slot 2
  row.staged->StatValue2 = 60;
  DbSpell oldSpell;
  oldSpell.Name = "Thunderclap 250";
  oldSpell.EffectBasePoints1 = 249;
  DbSpell newSpell = oldSpell;
  newSpell.Name = "Thunderclap 920";
  newSpell.EffectBasePoints1 = 919;
  row.spells.push_back({1, 5006, 3005006, oldSpell, newSpell});
  row.spells.push_back({2, 5999, 5999, std::nullopt, std::nullopt});

  // The page's text, tags dropped.
  const std::string page =
      std::regex_replace(RenderPage(std::span(&row, 1), kInfo), std::regex("<[^>]*>"), "");
  for (const char* expected :
       {"Rare → Epic", "200 → 232", "100–150 → 652–1257", "DPS 48.08 → 367.12", "Strength 40 → 69",
        "Stamina 35 → Agility 60", "5006 Thunderclap 250 → 3005006 Thunderclap 920",
        "base points 249 → 919", "5999 (not stored) → 5999 (kept, not copied)"}) {
    EXPECT_NE(page.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(page.find("800 → 2924"), std::string::npos) << "a weapon shows no armor";
}

}  // namespace
}  // namespace valdrith::report

namespace valdrith::report {
namespace {

ReportRow Weapon(int64_t entry, int64_t oldMax, int64_t newMax) {
  ReportRow row = Generated(entry, "Blade");
  for (DbItem* item : {&*row.source, &*row.staged}) {
    item->Class = 2;
    item->Armor = 0;
    item->Delay = 2000;
    item->MinDmg1 = 10;
  }
  row.source->MaxDmg1 = oldMax;
  row.staged->MaxDmg1 = newMax;
  return row;
}

// Armor, damage per second and a stat lower than the source's are marked in their row and
// counted; a value that went up, and a stat whose slot now holds another stat, are not.
TEST(RenderPage, MarksAndCountsValuesLowerThanTheSources) {
  const struct {
    const char* what;
    ReportRow row;
    std::string lower;  // the summary's words for it, empty when nothing is lower
  } cases[] = {
      {"armor", [] { ReportRow r = Generated(2000001, "A"); r.staged->Armor = 700; return r; }(),
       "armor"},
      {"more armor", Generated(2000002, "B"), ""},
      {"DPS", Weapon(2000003, 30, 20), "DPS"},
      {"more DPS", Weapon(2000004, 30, 40), ""},
      {"a stat",
       [] {
         ReportRow r = Generated(2000005, "C");
         r.source->StatType1 = r.staged->StatType1 = 12;
         r.source->StatValue1 = 30;
         r.staged->StatValue1 = 24;
         return r;
       }(),
       "Defense rating"},
      {"another stat in the slot",
       [] {
         ReportRow r = Generated(2000006, "D");
         r.source->StatType1 = 12;
         r.staged->StatType1 = 4;
         r.source->StatValue1 = 30;
         r.staged->StatValue1 = 24;
         return r;
       }(),
       ""},
  };
  std::vector<ReportRow> rows;
  size_t lower = 0;
  for (const auto& c : cases) {
    rows.push_back(c.row);
    const std::string page = RenderPage(std::span(&c.row, 1), kInfo);
    EXPECT_EQ(Count(page, "class=\"down\""), c.lower.empty() ? 0u : 1u) << c.what;
    if (!c.lower.empty()) {
      ++lower;
      EXPECT_NE(page.find(": " + c.lower + "</li>"), std::string::npos) << c.what;
    }
  }
  EXPECT_NE(RenderPage(rows, kInfo).find(fmt::format(
                "<td>Rows with a value lower than the source's</td><td class=\"bad\">{}</td>",
                lower)),
            std::string::npos);
}

// The page of the preview: its mark and findings at the top, its rows' outcomes, and no row
// said to be stored.
TEST(RenderPage, ShowsAMarkFindingsAndEachRowsOutcome) {
  PageInfo info = kInfo;
  info.mark = PageMark{"Preview: nothing was written", "tier 3"};
  info.findings = {"2 rows <share> a spell"};
  info.rowOutcomes = true;
  info.passKind = PassKind::kPreview;
  ReportRow stored = Generated(2000001, "A");
  stored.outcome = pass::RowRecord{pass::RowState::kStored, {}};
  ReportRow failed = Generated(2000002, "B");
  failed.outcome = pass::RowRecord{pass::RowState::kFailed, {"Failed to write item: <why>"}};
  const std::vector<ReportRow> rows{stored, failed};
  const std::string page = RenderPage(rows, info);
  const size_t mark = page.find("Preview: nothing was written · tier 3");
  ASSERT_NE(mark, std::string::npos);
  EXPECT_LT(mark, page.find("<h2>Summary</h2>"));
  EXPECT_NE(page.find("<li>2 rows &lt;share&gt; a spell</li>"), std::string::npos);
  // Nothing of a preview is stored.
  EXPECT_NE(page.find("<td>Rows that would be stored</td><td>1</td>"), std::string::npos);
  EXPECT_NE(page.find("\nwould be stored"), std::string::npos);
  EXPECT_EQ(page.find("by this run"), std::string::npos);
  EXPECT_NE(page.find("<li>2000002 B: Failed to write item: &lt;why&gt;</li>"), std::string::npos);
  EXPECT_NE(page.find("<div class=\"why\">what stands under this entry is from an earlier run"),
            std::string::npos);
  EXPECT_EQ(page.find("cannot tell"), std::string::npos);
}

// A run that a row's refused rollback ended: the summary gives the fatal line, not the row's
// failure line before it, as the reason why the rows were not processed.
TEST(RenderPage, TheRunsEndIsItsFatalLine) {
  const std::string cause = "Failed to write item 2000001 - A: out of range";
  const std::string fatal = "Failed to roll back item 2000001 - A: interrupted; the run ends here";
  ReportRow first = Generated(2000001, "A");
  first.outcome = pass::RowRecord{pass::RowState::kNotProcessed, {cause, fatal}};
  ReportRow second = Generated(2000002, "B");
  second.outcome = pass::RowRecord{pass::RowState::kNotProcessed, {fatal}};
  PageInfo info = kInfo;
  info.rowOutcomes = true;
  const std::vector<ReportRow> rows{first, second};
  EXPECT_NE(RenderPage(rows, info).find("The run ended before these rows: " + fatal),
            std::string::npos);
}

// A spell copy that two rows point at says so under both, with the row whose scaling it holds:
// the last one stored.
TEST(RenderPage, MarksASpellCopySharedByRows) {
  std::vector<ReportRow> rows;
  for (int64_t i = 1; i <= 3; ++i) {
    ReportRow row = Generated(2000000 + i, "Item");
    row.spells.push_back({1, 5001, 3005001, DbSpell{}, DbSpell{}});
    row.outcome = pass::RowRecord{i == 3 ? pass::RowState::kFailed : pass::RowState::kStored, {}};
    rows.push_back(row);
  }
  rows[1].spells.push_back({2, 5002, 3005002, DbSpell{}, DbSpell{}});
  PageInfo info = kInfo;
  info.rowOutcomes = true;
  const std::string page = RenderPage(rows, info);
  const std::string note =
      "shared by 3 rows: row 1 (2000001), row 2 (2000002), row 3 (2000003); holds the scaling "
      "of row 2 (2000002), the last stored by this run";
  EXPECT_EQ(Count(page, "\n↔ " + note), 3u);
  EXPECT_EQ(Count(page, note), 4u) << "three rows and the summary's list";
  EXPECT_EQ(Count(page, "shared by 1 rows"), 0u) << "a copy that one row points at is not shared";
  EXPECT_EQ(page.find('\x1e'), std::string::npos);
  EXPECT_NE(page.find("<td>Spell copies shared by several rows</td><td>1</td>"),
            std::string::npos);
}

// The page's head names the list and the database, and the log and the tier where they are
// given, each escaped.
TEST(RenderPage, ItsHeadNamesTheListTheDatabaseTheLogAndTheTier) {
  const struct {
    std::string log;
    std::optional<int64_t> tier;
    std::string meta;
  } cases[] = {
      {"", std::nullopt, "List lists/&lt;items&gt;.csv · database world · read"},
      {"runs/<1>.log", std::nullopt, "List lists/&lt;items&gt;.csv · database world · log runs/&lt;1&gt;.log · read"},
      {"run.log", 3, "List lists/&lt;items&gt;.csv · database world · log run.log · tier 3 · read"},
  };
  for (const auto& c : cases) {
    PageInfo info = kInfo;
    info.logPath = c.log;
    info.tier = c.tier;
    const std::string page = RenderPage({}, info);
    EXPECT_NE(page.find("<div class=\"meta\">" + c.meta), std::string::npos) << page.substr(0, 3000);
  }
}

}  // namespace
}  // namespace valdrith::report
