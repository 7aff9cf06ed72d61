#include "internal/report/run_rows.h"

#include <fmt/format.h>

#include <optional>

#include "internal/pass/row_log.h"
#include "internal/platform/log.h"
#include "internal/platform/status_line.h"
#include "internal/report/report_rows.h"

namespace valdrith::report {

bool AddRunRows(PageWriter& page, db::mysql::MySqlDb& db, const pass::ItemList& list,
                std::istream* logFile, const std::string& logPath) {
  ReportRowReader reader(db, list);
  std::optional<pass::RowLogReader> log;
  if (logFile != nullptr) log.emplace(*logFile);
  bool complete = true;
  const auto logFault = [&](const platform::Error& error) {
    VLOG("Cannot tell what became of the rows from the log {}: {}", logPath, error.Message());
    page.AddFinding(fmt::format("The log {} does not tell what became of the rows: {}", logPath,
                                error.Message()));
    complete = false;
    log.reset();
  };
  platform::StatusLine& status = platform::StderrStatusLine();
  status.Start(static_cast<int64_t>(list.size()));
  for (size_t index = 0; index < list.size(); ++index) {
    std::optional<ReportRow> row = reader.Next();
    row->line = list.Line(index);
    if (log) {
      if (auto record = log->Next(list[index])) {
        row->outcome = std::move(*record);
      } else {
        logFault(record.error());
      }
    }
    if (!row->readError.empty()) {
      VLOG("Could not read row {} - {}: {}", row->entry, row->listedName, row->readError);
      complete = false;
    }
    page.Add(*row);
    status.Tick();
  }
  status.Erase();
  if (log) {
    if (auto finished = log->Finish(); !finished) logFault(finished.error());
  }
  return complete;
}

}  // namespace valdrith::report
