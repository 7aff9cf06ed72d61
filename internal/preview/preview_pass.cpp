// The preview's pass over the list: each row as a run would run it, and past the run's end as a
// run without the rows that end it would.
#include "internal/preview/preview_pass.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/pass/read_window.h"
#include "internal/pass/row_pass.h"
#include "internal/platform/log.h"
#include "internal/platform/status_line.h"
#include "internal/preview/row_findings.h"

namespace valdrith::preview {

namespace {

// What a run would not process from the row that ends it: "this row and the 2 after it", "this
// row"; after a row that fails first, only the rows after it ("the row after it", "the 3 rows
// after it", "no row").
std::string NotProcessed(size_t after, bool rowFails) {
  if (rowFails) {
    if (after == 0) return "this row fails, and no row comes after it";
    if (after == 1) return "this row fails, and the row after it would not be processed";
    return fmt::format("this row fails, and the {} rows after it would not be processed", after);
  }
  if (after == 0) return "this row would not be processed";
  return fmt::format("this row and the {} after it would not be processed", after);
}

// A row past the run's end, run without its lines as a run would run it were the rows before
// it that end the run left out: in the frame that BeginAfterRunEnd opened, whose writes are all
// undone once the pass is over, so that the staged rows stay those that the run would leave.
pass::RowOutcome RunAfterRunEnd(db::mysql::MySqlDb& db, const db::mysql::DbItemCsv& item,
                                int64_t tier) {
  const platform::SilencedLines silenced;
  return pass::ProcessRow(db, item, tier, pass::RowFrame::kSavepoint);
}

// What became of the row that ends the run: a weapon ends it before the row, a rollback that the
// server kept refusing after the row's failure lines. The fatal line comes last.
pass::RowRecord EndingRecord(const pass::RowOutcome& outcome, pass::RowRecord record) {
  record = outcome.writeFailure ? pass::RowRecord{pass::RowState::kFailed, std::move(record.lines)}
                                : pass::RowRecord{pass::RowState::kNotProcessed, {}};
  record.lines.push_back(outcome.runEnding->Message());
  return record;
}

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
  return !endRow && !rolledBack &&
         std::all_of(rows.begin(), rows.end(), [](const pass::RowRecord& row) {
           return row.state == pass::RowState::kStored;
         });
}

PassSummary RunPreviewPass(db::mysql::MySqlDb& db, const pass::ItemList& list, int64_t tier,
                           const StagingPlan& plan, const ListWorld& world, Findings& findings) {
  PassSummary summary;
  std::vector<std::string> messages;
  // The lines of an attempt that is run again go, as they do from the log.
  const platform::LogTap tap(
      [&messages](std::string_view message) { messages.emplace_back(message); },
      [&messages](size_t count) { messages.resize(messages.size() - std::min(count, messages.size())); });
  const auto check = [&](size_t row, const pass::RowOutcome& outcome,
                         const pass::RowRecord& record, bool afterRunEnd) {
    for (Finding finding :
         CheckRow(list.Line(row), list[row], outcome, record, world, messages)) {
      finding.afterRunEnd = afterRunEnd;
      findings.push_back(std::move(finding));
    }
  };
  std::string fatalLine;
  // Whether the frame of the rows after the run's end is open, and must be undone.
  bool afterEndOpen = false;
  platform::StderrStatusLine().Start(static_cast<int64_t>(list.size()));
  // The stored items and spells are read ahead of the rows, as a run reads them.
  pass::ReadWindows windows(list);
  for (size_t row = 0; row < list.size(); ++row) {
    const db::mysql::DbItemCsv item = list[row];
    messages.clear();
    db.AnswerFrom(windows.For(row, db));
    if (!plan.StillStaged(db.Connection())) {
      VFATAL("The preview's connection was replaced before line {} of the list, and its staging "
             "went with the old session: nothing more is sent, so that no row reaches the tables "
             "themselves",
             list.Line(row));
    }
    const bool afterEnd = summary.endRow.has_value();
    const pass::RowOutcome outcome = afterEnd ? RunAfterRunEnd(db, item, tier)
                                              : pass::ProcessRow(db, item, tier, plan.RowFrame());
    platform::StderrStatusLine().Tick();
    pass::RowRecord record = pass::RecordOfRow(messages, item);
    if (outcome.runEnding && afterEnd) {
      // Every row that would end the run is found in one pass: this one would, were the rows
      // before it that end the run left out.
      findings.push_back(
          {list.Line(row),
           fmt::format("the run would end here too, were the earlier rows that end it left out "
                       "({}): {}",
                       outcome.runEnding->Message(),
                       NotProcessed(list.size() - row - 1, outcome.writeFailure.has_value())),
           Kind::kEndsRun, true});
    } else if (outcome.runEnding) {
      // The fatal line that a run ends with.
      fatalLine = outcome.runEnding->Message();
      VLOG("{}", fatalLine);
      summary.endRow = row;
      record = EndingRecord(outcome, std::move(record));
      findings.push_back(
          {list.Line(row),
           fmt::format("the run would end here ({}): {}", fatalLine,
                       NotProcessed(list.size() - row - 1, outcome.writeFailure.has_value())),
           Kind::kEndsRun});
    }
    check(row, outcome, record, afterEnd);
    summary.rows.push_back(afterEnd ? pass::RowRecord{pass::RowState::kNotProcessed, {fatalLine}}
                                    : std::move(record));
    // Staged in place, a deadlock or a write of another node of a cluster rolls back the
    // server's whole transaction, the rows staged before it included.
    if (plan.kind == StagingKind::kInPlace && !TransactionOpen(db.Connection())) {
      summary.rolledBack = true;
      afterEndOpen = false;
      findings.push_back({list.Line(row),
                          fmt::format("the server rolled the preview back here (a deadlock with "
                                      "another session, or a write from another node of the "
                                      "cluster): the rows before this one are no longer staged, "
                                      "the page shows them as the tables hold them, and the {} "
                                      "rows after this one were not previewed",
                                      list.size() - row - 1),
                          Kind::kFailsRow});
      for (size_t rest = row + 1; rest < list.size(); ++rest) {
        summary.rows.push_back({pass::RowState::kNotProcessed, {"not previewed"}});
      }
      break;
    }
    // The row's transaction may still be open after a refused rollback: nothing more is sent.
    if (outcome.runEnding && outcome.writeFailure) {
      for (size_t later = row + 1; later < list.size(); ++later) {
        summary.rows.push_back({pass::RowState::kNotProcessed, {fatalLine}});
      }
      break;
    }
    // From the run's end on, the rows run in one frame whose writes are undone at the end.
    if (!afterEnd && summary.endRow && row + 1 < list.size()) {
      if (!db.Query(plan.BeginAfterRunEnd())) {
        findings.push_back({list.Line(row),
                            "the rows after the run's end could not be previewed: their frame "
                            "could not be opened",
                            Kind::kInformation});
        for (size_t later = row + 1; later < list.size(); ++later) {
          summary.rows.push_back({pass::RowState::kNotProcessed, {fatalLine}});
        }
        break;
      }
      afterEndOpen = true;
    }
  }
  db.AnswerFrom(nullptr);
  if (afterEndOpen) (void)db.Query(plan.EndAfterRunEnd());
  platform::StderrStatusLine().Erase();
  return summary;
}

}  // namespace valdrith::preview
