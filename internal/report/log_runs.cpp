// Where the last of the runs that a log holds starts.

#include "internal/report/log_runs.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "internal/pass/row_log.h"
#include "internal/platform/log.h"

namespace valdrith::report {

namespace {

// Where a message starts in the log.
struct LogPlace {
  std::streamoff at = 0;
  size_t line = 1;  // from 1
};

// The runs that ran to their end within the part of the log from `from` on (after the last
// fatal line of an earlier run): each holds the list's rows' end lines, in order. Answers where
// each run after the first starts; where an end line is not of the list's row, the runs up to
// that one.
std::vector<LogPlace> CompleteRunsFrom(std::istream& log, LogPlace from,
                                       const pass::ItemList& list) {
  const size_t listRows = list.size();
  std::vector<LogPlace> starts;  // after each listRows-th end line, the next message
  size_t ends = 0;
  bool atBoundary = false;
  bool lastIsFatal = false;
  bool ofTheList = true;
  log.clear();
  log.seekg(from.at);
  pass::ForEachLogMessage(log, from.line, [&](std::streamoff at, size_t line, std::string_view message) {
    if (!ofTheList) return;
    if (atBoundary) starts.push_back({at, line});
    atBoundary = false;
    lastIsFatal = pass::IsRunEndingLine(message);
    if (!pass::IsAnyEndLine(message)) return;
    // A log that is not of the list has no runs of it: its reader says where it parts.
    if (!pass::MatchEndLine(message, list[ends % listRows])) {
      ofTheList = false;
      return;
    }
    if (++ends % listRows == 0) atBoundary = true;
  });
  if (!ofTheList) return starts;
  // The last run holds the list's rows' end lines, or fewer where a fatal line ended it.
  const size_t before = lastIsFatal ? ends / listRows : (ends == 0 ? 0 : (ends - 1) / listRows);
  starts.resize(std::min(starts.size(), before));
  return starts;
}

}  // namespace

void SkipToLastRun(std::ifstream& logFile, const std::string& logPath, const pass::ItemList& list,
                   PageWriter& page) {
  if (!std::filesystem::is_regular_file(logPath)) return;
  const pass::LogRuns runs = pass::FindLastRun(logFile);
  LogPlace last{runs.lastStart, runs.lastLine};
  const std::vector<LogPlace> complete =
      list.empty() ? std::vector<LogPlace>{} : CompleteRunsFrom(logFile, last, list);
  if (!complete.empty()) last = complete.back();
  logFile.clear();
  logFile.seekg(last.at);
  const size_t count = runs.count + complete.size();
  if (count < 2) return;
  if (complete.empty()) {
    page.AddFinding(fmt::format(
        "The log {} holds {} runs, each after the line that ended the one before it: the rows "
        "are those of the last run, from line {}",
        logPath, count, last.line));
    return;
  }
  page.AddFinding(fmt::format(
      "The log {} holds {} runs, one after another (a run ends with its fatal line, or with the "
      "end line of the list's last row): the rows are those of the last run, from line {}",
      logPath, count, last.line));
}

}  // namespace valdrith::report
