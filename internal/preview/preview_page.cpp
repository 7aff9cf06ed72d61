// The preview's page: the staged rows read back, and the findings that only they show.
#include "internal/preview/preview_page.h"

#include <fmt/format.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "internal/platform/quote.h"
#include "internal/report/item_view.h"
#include "internal/report/outside_uses.h"
#include "internal/report/page_file.h"
#include "internal/report/report_rows.h"
#include "internal/report/spell_uses.h"

namespace valdrith::preview {

namespace {

// How many rows a shared copy's finding names by their lines.
constexpr size_t kRowsNamed = 10;

// How many items outside the list a copy's finding names.
constexpr size_t kOutsideItemsNamed = 3;

// The stored items outside the list that carry a copy the run would rewrite: on the page one
// by one, and a finding for each copy (how many items carry it, the first few) at the line of
// the row whose scaling the copy would hold.
void AddOutsideUses(report::PageWriter& page, db::mysql::MySqlDb& db, const pass::ItemList& list,
                    const report::WrittenCopies& copies, Findings& findings) {
  auto uses = report::FindOutsideUses(db, copies, list);
  if (!uses) {
    findings.push_back({0, fmt::format("the items outside the list that carry its spell copies "
                                       "could not be read: {}",
                                       uses.error().Message()), Kind::kInformation});
    return;
  }
  struct Carriers {
    const report::OutsideUse* use = nullptr;  // the first, with the copy's values
    size_t count = 0;
    std::vector<std::string> named;
  };
  std::map<int64_t, Carriers> byCopy;
  std::vector<std::string> texts;
  for (const report::OutsideUse& use : *uses) {
    texts.push_back(report::DescribeOutsideUse(use, copies, "the run would rewrite"));
    Carriers& carriers = byCopy[use.copyId];
    if (carriers.use == nullptr) carriers.use = &use;
    ++carriers.count;
    if (carriers.named.size() < kOutsideItemsNamed) {
      carriers.named.push_back(fmt::format("{} {}", use.entry, platform::Quote(use.name)));
    }
  }
  page.AddOutsideUses(texts);
  for (const auto& [copyId, carriers] : byCopy) {
    const report::OutsideUse& copy = *carriers.use;
    const std::optional<report::RowRef> holder = copies.HolderOf(copyId);
    std::string named = fmt::format("{}", fmt::join(carriers.named, ", "));
    if (carriers.count > carriers.named.size()) {
      named += fmt::format(" and {} more", carriers.count - carriers.named.size());
    }
    std::vector<std::string> points;
    for (size_t effect = 0; effect < copy.sourcePoints.size(); ++effect) {
      const int64_t from = copy.sourcePoints[effect], to = copy.copyPoints[effect];
      if (from != 0 || to != 0) points.push_back(fmt::format("{} → {}", from, to));
    }
    const std::string rewrite =
        points.empty() ? std::string("no base points")
                       : fmt::format("base points {}", fmt::join(points, " · "));
    findings.push_back(
        {holder ? list.Line(holder->number - 1) : 0,
         fmt::format("spell copy {} {}, which the run would rewrite ({}: the source spell's → "
                     "this row's scaling), is carried by {} stored item{} outside the list: {}",
                     copyId, platform::Quote(copy.copyName), rewrite, carriers.count,
                     carriers.count == 1 ? "" : "s", named),
         Kind::kStoresOdd});
  }
}

}  // namespace

report::PageInfo PreviewPageInfo(const std::string& listPath, int64_t tier) {
  // getenv gives null for an unset variable, which must not reach the string; the name is then
  // left empty.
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
                                                          row.entry, fmt::join(lower, ", ")), Kind::kStoresOdd});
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
                                    id, named, line(*use.holder)), Kind::kInformation});
  }
  AddOutsideUses(page, db, list, copies, findings);
}

}  // namespace valdrith::preview
