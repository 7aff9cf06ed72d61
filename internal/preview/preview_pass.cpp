#include "internal/preview/preview_pass.h"

#include <fmt/format.h>
#include <mysqld_error.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/preview/row_findings.h"
#include "internal/pass/row_pass.h"
#include "internal/platform/log.h"
#include "internal/platform/status_line.h"

namespace valdrith::preview {

bool PassSummary::AllStored() const {
  return !runEnds && std::all_of(rows.begin(), rows.end(), [](const pass::RowRecord& row) {
    return row.state == pass::RowState::kStored;
  });
}

PassSummary RunPreviewPass(db::mysql::MySqlDb& db, const pass::ItemList& list, int64_t tier,
                           Findings& findings) {
  PassSummary summary;
  std::vector<std::string> messages;
  const platform::LogTap tap([&messages](std::string_view message) {
    messages.emplace_back(message);
  });
  platform::StderrStatusLine().Start(static_cast<int64_t>(list.size()));
  for (size_t row = 0; row < list.size(); ++row) {
    const db::mysql::DbItemCsv item = list[row];
    messages.clear();
    const pass::RowOutcome outcome = pass::ProcessRow(db, item, tier, pass::RowFrame::kSavepoint);
    platform::StderrStatusLine().Tick();
    Findings rowFindings = CheckRow(list.Line(row), item, outcome, messages);
    findings.insert(findings.end(), rowFindings.begin(), rowFindings.end());
    summary.rows.push_back(outcome.runEnding
                               ? pass::RowRecord{pass::RowState::kNotProcessed,
                                                 {outcome.runEnding->Message()}}
                               : pass::RecordOfRow(messages, item));
    if (outcome.runEnding && !summary.runEnds) {
      summary.runEnds = true;
      findings.push_back({list.Line(row),
                          fmt::format("the run would end here ({}): this row and the {} after it "
                                      "would not be processed",
                                      outcome.runEnding->Message(), list.size() - row - 1)});
    }
    // A deadlock rolls back the server's whole transaction, the rows staged before it included.
    if (outcome.writeFailure && outcome.writeFailure->Code() == ER_LOCK_DEADLOCK) {
      findings.push_back({list.Line(row), "the server rolled the preview back here (a deadlock "
                                          "with another session): the rows before this one are "
                                          "no longer staged, and the page shows them as the "
                                          "tables hold them"});
    }
  }
  platform::StderrStatusLine().Erase();
  return summary;
}

}  // namespace valdrith::preview
