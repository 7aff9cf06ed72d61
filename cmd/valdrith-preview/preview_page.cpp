/*
 * Turns what the preview staged into report rows and adds the findings that show only once rows
 * are read back. AddStagedRows reads through the connection it is given, so it has to run after
 * the pass and before the staging ends, as Run does. While it goes through the list it gathers
 * which rows share a spell copy, and reports the sharing once the last row is known.
 */
#include "cmd/valdrith-preview/preview_page.h"

#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "cmd/valdrith-report/item_view.h"
#include "cmd/valdrith-report/page_file.h"
#include "cmd/valdrith-report/report_rows.h"

namespace valdrith::preview {

namespace {

// The rows whose staged items point at one spell copy, and the last of them that the pass
// stored: the copy holds that row's scaling.
struct SpellUse {
  // Each line stands here once, in list order, even if the item carries the copy in several
  // spells.
  std::vector<int64_t> lines;
  int64_t lastStoredLine = 0;
};

}  // namespace

// A missing DB_NAME becomes an empty name, since a string must not be built from a null pointer.
// The findings start empty because Run adds them to the page later, sorted.
report::PageInfo PreviewPageInfo(const std::string& listPath, int64_t tier) {
  const char* database = std::getenv("DB_NAME");
  return report::PageInfo{.listPath = listPath,
                          .database = database == nullptr ? "" : database,
                          .writtenAt = report::LocalTimeNow(),
                          .mark = report::PageMark{"Preview: nothing was written",
                                                   fmt::format("tier {}", tier)},
                          .findings = {},
                          .rowOutcomes = true};
}

// Needs one record in rows for each row of the list, in the same order: they are paired by index,
// without a bounds check.
void AddStagedRows(report::PageWriter& page, db::mysql::MySqlDb& db, const pass::ItemList& list,
                   std::span<const pass::RowRecord> rows, Findings& findings) {
  report::ReportRowReader reader(db);
  std::map<int64_t, SpellUse> spellUses;
  for (size_t index = 0; index < list.size(); ++index) {
    const db::mysql::DbItemCsv listed = list[index];
    const int64_t line = list.Line(index);
    report::ReportRow row = reader.Read(listed);
    row.outcome = rows[index];
    const bool stored = row.Stored();
    if (stored) {
      const std::vector<std::string> lower = report::LowerValues(row.source, row.staged);
      if (!lower.empty()) {
        findings.push_back({line, fmt::format("entry {}: lower than its source item: {}",
                                              listed.Entry, fmt::join(lower, ", "))});
      }
      for (const report::SpellChange& spell : row.spells) {
        // An unchanged id or an id of 0 means that the row has no copy of its own to share.
        if (spell.newId == spell.oldId || spell.newId == 0) continue;
        SpellUse& use = spellUses[spell.newId];
        // Comparing with the last line is enough, because all spells of one row are handled before
        // the next row.
        if (use.lines.empty() || use.lines.back() != line) use.lines.push_back(line);
        use.lastStoredLine = line;
      }
    }
    page.Add(row);
  }
  for (const auto& [id, use] : spellUses) {
    if (use.lines.size() < 2) continue;
    findings.push_back({use.lastStoredLine,
                        fmt::format("spell copy {} is shared by the rows of lines {}: it holds "
                                    "the scaling of line {}, the last stored",
                                    id, fmt::join(use.lines, ", "), use.lastStoredLine)});
  }
}

}  // namespace valdrith::preview
