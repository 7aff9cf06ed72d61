#include "internal/preview/preview_page.h"

#include <fmt/format.h>

#include <cstdlib>
#include <vector>

#include "internal/report/item_view.h"
#include "internal/report/outside_uses.h"
#include "internal/report/page_file.h"
#include "internal/report/report_rows.h"
#include "internal/report/spell_uses.h"

namespace valdrith::preview {

namespace {

// How many rows a shared copy's finding names by their lines.
constexpr size_t kRowsNamed = 10;

// The stored items outside the list that carry a copy the run would rewrite: a finding each, at
// the line of the row whose scaling the copy would hold, and on the page.
void AddOutsideUses(report::PageWriter& page, db::mysql::MySqlDb& db, const pass::ItemList& list,
                    const report::WrittenCopies& copies, Findings& findings) {
  auto uses = report::FindOutsideUses(db, copies, list);
  if (!uses) {
    findings.push_back({0, fmt::format("the items outside the list that carry its spell copies "
                                       "could not be read: {}",
                                       uses.error().Message())});
    return;
  }
  std::vector<std::string> texts;
  for (const report::OutsideUse& use : *uses) {
    texts.push_back(report::DescribeOutsideUse(use, copies, "the run would rewrite"));
    const std::optional<report::RowRef> holder = copies.HolderOf(use.copyId);
    findings.push_back({holder ? list.Line(holder->number - 1) : 0, texts.back()});
  }
  page.AddOutsideUses(texts);
}

}  // namespace

report::PageInfo PreviewPageInfo(const std::string& listPath, int64_t tier) {
  const char* database = std::getenv("DB_NAME");
  return report::PageInfo{.listPath = listPath,
                          .database = database == nullptr ? "" : database,
                          .writtenAt = report::LocalTimeNow(),
                          .mark = report::PageMark{"Preview: nothing was written",
                                                   fmt::format("tier {}", tier)},
                          .findings = {},
                          .rowOutcomes = true,
                          .passKind = report::PassKind::kPreview};
}

void AddStagedRows(report::PageWriter& page, db::mysql::MySqlDb& db, const pass::ItemList& list,
                   std::span<const pass::RowRecord> rows, std::span<const int64_t> standsFromLine,
                   Findings& findings) {
  report::ReportRowReader reader(db, list);
  report::SpellCopyUses spellUses(kRowsNamed);
  report::WrittenCopies copies;
  for (size_t index = 0; index < list.size(); ++index) {
    report::ReportRow row = *reader.Next();
    row.outcome = rows[index];
    row.line = list.Line(index);
    row.standsFromLine = standsFromLine[index];
    if (row.Stored()) {
      const std::vector<std::string> lower = report::LowerValues(row.source, row.staged);
      if (!lower.empty()) {
        findings.push_back({list.Line(index), fmt::format("entry {}: lower than its source item: {}",
                                                          row.entry, fmt::join(lower, ", "))});
      }
    }
    // Only the rows that the run would store write the copies they point at.
    if (row.Stored()) spellUses.Add(row, index + 1);
    copies.Add(row, index + 1);
    page.Add(row);
  }
  // Rows by their line in the list.
  const auto line = [&list](const report::RowRef& row) { return list.Line(row.number - 1); };
  for (const auto& [id, use] : spellUses.ByCopy()) {
    if (use.rows < 2 || !use.holder) continue;
    std::vector<int64_t> lines;
    for (const report::RowRef& row : use.named) lines.push_back(line(row));
    std::string named = fmt::format("{}", fmt::join(lines, ", "));
    if (use.rows > use.named.size()) named += fmt::format(" and {} more", use.rows - use.named.size());
    findings.push_back({line(*use.holder),
                        fmt::format("spell copy {} is shared by the rows of lines {}: it holds "
                                    "the scaling of line {}, the last stored",
                                    id, named, line(*use.holder))});
  }
  AddOutsideUses(page, db, list, copies, findings);
}

}  // namespace valdrith::preview
