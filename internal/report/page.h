#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/report/report_rows.h"
#include "internal/report/row_html.h"
#include "internal/platform/error.h"

// The report page, self-contained (inline style sheet and SVG, nothing loaded from elsewhere,
// no scripts): a summary, the charts, and the rows in collapsed sections of kRowsPerSection.
//
// A page is written as its rows come, so that a long list costs no more memory than a short
// one: each row's state comes from its ReportRow::outcome (a run's log read back, or what a
// pass in the same process logged), and the page says where it has none. Another command
// that shows rows the same way (a preview) gives the page a mark and its own findings.

namespace valdrith::report {

// A mark at the top of the page, for a page that shows something else than what a run
// stored: say "Preview: nothing was written" with "tier 3".
struct PageMark {
  std::string heading;
  std::string detail;
};

// What the page says about where its rows come from.
struct PageInfo {
  std::string listPath;
  std::string database;
  std::string writtenAt;
  std::optional<PageMark> mark;
  std::vector<std::string> findings;  // shown at the top, one text each
  // Whether the rows come with their outcomes. Without, the page says that it cannot tell
  // what this run stored from what an earlier run left, and calls a row "stored" when the
  // database holds a new item for it.
  bool rowOutcomes = false;
  // A preview's page says of a stored row that it would be stored.
  PassKind passKind = PassKind::kRun;
  // The run's log and the tier its rows are checked at, for the page's head; none when not given.
  std::string logPath = {};
  std::optional<int64_t> tier = std::nullopt;
  // Findings that their command has laid out itself (HTML), shown at the top before `findings`.
  std::string findingsHtml = {};
};

inline constexpr size_t kRowsPerSection = 100;

class PageWriter {
 public:
  explicit PageWriter(PageInfo info);
  ~PageWriter();
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  // The list's next row.
  void Add(const ReportRow& row);
  // One more finding for the top of the page.
  void AddFinding(std::string text);
  // Findings laid out by their command (HTML), for the top of the page.
  void AddFindingsHtml(std::string_view html);
  // The stored items outside the list that carry a spell copy of this pass, one text each
  // (outside_uses.h), for the summary.
  void AddOutsideUses(const std::vector<std::string>& texts);
  // The spell copies that no longer hold this run's scaling (row_checks.h), for the summary.
  void AddChangedCopies(const std::vector<std::string>& texts);
  // Writes the whole page to `out`; an error when the rows could not be kept or the page not
  // written.
  platform::Status Finish(std::FILE* out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole page of `rows`, as PageWriter writes it.
std::string RenderPage(std::span<const ReportRow> rows, const PageInfo& info);

}  // namespace valdrith::report
