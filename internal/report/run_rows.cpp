// The report's rows: each list row read beside what the run's log says of it and held against
// the tables, then the items outside the list that carry the run's spell copies.

#include "internal/report/run_rows.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/pass/row_log.h"
#include "internal/platform/log.h"
#include "internal/platform/status_line.h"
#include "internal/report/entry_writers.h"
#include "internal/report/outside_uses.h"
#include "internal/report/report_rows.h"
#include "internal/report/row_checks.h"
#include "internal/report/trigger_columns.h"

namespace valdrith::report {

namespace {

// The stored items outside the list that carry a spell copy of this run, on the page and
// counted; a read that fails leaves the page without them, and says so.
bool AddOutsideUses(PageWriter& page, db::mysql::MySqlDb& db, const pass::ItemList& list,
                    const WrittenCopies& copies, bool withLog) {
  auto uses = FindOutsideUses(db, copies, list);
  if (!uses) {
    VLOG("Could not read the items outside the list that carry its spell copies: {}",
         uses.error().Message());
    return false;
  }
  std::vector<std::string> texts;
  // Without the log, the copies may be an earlier run's of the same list.
  const std::string_view rewrites = withLog ? "this run rewrote" : "a run of this list wrote";
  for (const OutsideUse& use : *uses) texts.push_back(DescribeOutsideUse(use, copies, rewrites));
  page.AddOutsideUses(texts);
  return true;
}

// The spell copies that no longer hold this run's scaling, on the page; they are no longer
// this run's copies. Answers how many there are.
size_t AddChangedCopies(PageWriter& page, RowChecks& checks, WrittenCopies& copies) {
  std::vector<std::string> texts;
  for (const RowChecks::ChangedCopy& copy : checks.Finish()) {
    texts.push_back(copy.text);
    copies.Drop(copy.id);
  }
  page.AddChangedCopies(texts);
  return texts.size();
}

// What the destination tables' triggers set, as far as the account may see them; the page
// names them.
TriggerColumns TriggersOfTheTables(PageWriter& page, db::mysql::MySqlDb& db) {
  auto triggers = ReadTriggerColumns(db);
  if (!triggers) {
    page.AddFinding(fmt::format("The triggers of the tables could not be read ({}): a value "
                                "that one sets shows as changed since this run",
                                triggers.error().Message()));
    return {};
  }
  if (!triggers->described.empty()) {
    page.AddFinding(fmt::format("Triggers set {}: the tables hold the trigger's value there, and "
                                "these columns are not held against the pass",
                                fmt::join(triggers->described, ", ")));
  }
  return std::move(*triggers);
}

// How each row's part of the log ends, read ahead where the log can be read again from where
// it stands (a file); none from a pipe.
std::vector<LoggedEnd> LoggedEndsAhead(std::istream& log, const pass::ItemList& list) {
  const std::streampos at = log.tellg();
  if (at == std::streampos(-1)) return {};
  std::vector<LoggedEnd> ends = ReadLoggedEnds(log, list);
  log.clear();
  if (!log.seekg(at)) return {};
  return ends;
}

}  // namespace

void JudgeRow(ReportRow& row, size_t index, RowChecks& checks, EntryWriters& writers) {
  if (!row.outcome) return;
  const EntryWriters::OfRow of = writers.Of(index);
  checks.Check(row, index + 1, of.laterMayHaveWritten);
  if (row.Stored()) {
    writers.NoteStored(index);
    row.overwrittenByLine = of.laterStoredLine;
  } else {
    row.standsFromLine = of.standsFromLine;
  }
}

RowsRead AddRunRows(PageWriter& page, db::mysql::MySqlDb& db, const pass::ItemList& list,
                    std::istream* logFile, const std::string& logPath, std::optional<int64_t> tier) {
  ReportRowReader reader(db, list);
  RowChecks checks(tier, tier ? TriggersOfTheTables(page, db) : TriggerColumns{});
  EntryWriters writers(list, logFile != nullptr ? LoggedEndsAhead(*logFile, list)
                                                : std::vector<LoggedEnd>{});
  WrittenCopies copies;
  std::optional<pass::RowLogReader> log;
  if (logFile != nullptr) log.emplace(*logFile);
  RowsRead read;
  const auto logFault = [&](const platform::Error& error) {
    VLOG("Cannot tell what became of the rows from the log {}: {}", logPath, error.Message());
    page.AddFinding(fmt::format("The log {} does not tell what became of the rows: {}", logPath,
                                error.Message()));
    read.complete = false;
    log.reset();
  };
  platform::StatusLine& status = platform::StderrStatusLine();
  status.Start(static_cast<int64_t>(list.size()));
  size_t unknownFate = 0;
  for (size_t index = 0; index < list.size(); ++index) {
    ReportRow row = *reader.Next();
    row.line = list.Line(index);
    const size_t number = index + 1;
    if (log) {
      if (auto record = log->Next(list[index])) {
        row.outcome = std::move(*record);
      } else {
        logFault(record.error());
      }
    }
    if (!row.readError.empty()) {
      VLOG("Could not read row {} - {}: {}", row.entry, row.listedName, row.readError);
      read.complete = false;
    }
    JudgeRow(row, index, checks, writers);
    if (row.lostCommit == LostCommit::kUnknown) ++unknownFate;
    copies.Add(row, number);
    page.Add(row);
    status.Tick();
  }
  status.Erase();
  if (unknownFate > 0) {
    VLOG("The log {} says of {} rows that their commit's answer was lost, and the tables hold a row "
         "under each: without -tier nothing tells whether it is this run's; see the page",
         logPath, unknownFate);
    read.complete = false;
  }
  if (log) {
    if (auto finished = log->Finish(); !finished) logFault(finished.error());
  }
  const size_t changedCopies = AddChangedCopies(page, checks, copies);
  read.contradictions = checks.RowsContradicted() + changedCopies;
  if (read.contradictions > 0) {
    VLOG("The tables contradict the log {} for {} rows and {} spell copies: see the page", logPath,
         checks.RowsContradicted(), changedCopies);
  }
  if (!AddOutsideUses(page, db, list, copies, logFile != nullptr)) read.complete = false;
  return read;
}

}  // namespace valdrith::report
