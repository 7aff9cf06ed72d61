#include "internal/preview/preview_pass.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/preview/row_findings.h"
#include "internal/pass/row_pass.h"
#include "internal/platform/log.h"
#include "internal/platform/status_line.h"

namespace valdrith::preview {

namespace {

// Whether the preview's transaction is still open; not when that cannot be read.
bool TransactionOpen(MYSQL* connection) {
  constexpr std::string_view query = "SELECT @@in_transaction";
  if (mysql_real_query(connection, query.data(), query.size()) != 0) return false;
  MYSQL_RES* result = mysql_store_result(connection);
  if (result == nullptr) return false;
  const MYSQL_ROW row = mysql_fetch_row(result);
  const bool open = row != nullptr && row[0] != nullptr && std::string_view(row[0]) == "1";
  mysql_free_result(result);
  return open;
}

}  // namespace

bool PassSummary::AllStored() const {
  return !runEnds && !rolledBack &&
         std::all_of(rows.begin(), rows.end(), [](const pass::RowRecord& row) {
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
    // A deadlock, or a write of another node of a cluster, rolls back the server's whole
    // transaction, the rows staged before it included.
    if (!TransactionOpen(db.Connection())) {
      summary.rolledBack = true;
      findings.push_back({list.Line(row),
                          fmt::format("the server rolled the preview back here (a deadlock with "
                                      "another session, or a write from another node of the "
                                      "cluster): the rows before this one are no longer staged, "
                                      "the page shows them as the tables hold them, and the {} "
                                      "rows after this one were not previewed",
                                      list.size() - row - 1)});
      for (size_t rest = row + 1; rest < list.size(); ++rest) {
        summary.rows.push_back({pass::RowState::kNotProcessed, {"not previewed"}});
      }
      break;
    }
  }
  platform::StderrStatusLine().Erase();
  return summary;
}

}  // namespace valdrith::preview
