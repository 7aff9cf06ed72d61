// valdrith-report: one HTML page that shows, for every row of an item list, what a run of
// valdrith staged beside the stored item and spells it was generated from. It only reads.

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cmd/valdrith-report/help.h"
#include "internal/report/page.h"
#include "internal/report/outside_uses.h"
#include "internal/report/page_file.h"
#include "internal/report/report_rows.h"
#include "internal/report/row_checks.h"
#include "internal/pass/item_list_file.h"
#include "internal/pass/row_log.h"
#include "internal/db/mysql/connection.h"
#include "internal/platform/env_file.h"
#include "internal/platform/flags.h"
#include "internal/platform/log.h"
#include "internal/platform/status_line.h"
#include "internal/platform/text.h"

namespace valdrith::report {
namespace {

constexpr const char* kEnvFile = "../../.env";

// -tier's value when it is not given: no tier the scaling knows.
constexpr int64_t kNoTier = 0;

struct Settings {
  std::string filename;
  std::string log;
  std::string out = "valdrith-report.html";
  int64_t tier = kNoTier;

  std::optional<int64_t> Tier() const {
    return tier == kNoTier ? std::nullopt : std::optional<int64_t>(tier);
  }
};

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  platform::FlagSet flags(argv[0]);
  flags.Describe(ReportHelp(kEnvFile));
  flags.String("filename", &settings.filename, "csv of the items to read in");
  flags.String("log", &settings.log,
               "the run's log (its standard error), to tell what became of each row");
  flags.String("out", &settings.out, "the page to write");
  flags.Int("tier", &settings.tier,
            "the run's tier: check that each row stored still holds what the pass gives at it");
  flags.ParseOrExit(argc, argv);
  return settings;
}

// Neither the list nor the log may be written over: the page must not stand where one of them
// stands, under any name.
void RefuseToOverwrite(const Settings& settings) {
  RefuseToWriteOver(settings.out, settings.filename, "the item list file");
  RefuseToWriteOver(settings.out, settings.log, "the log");
}

// What the rows of the page add up to beyond the page itself.
struct RowsRead {
  bool complete = true;      // every row read in full, and the log told each
  size_t contradictions = 0; // rows and spell copies that the tables contradict
};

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
size_t AddChangedCopies(PageWriter& page, const RowChecks& checks, WrittenCopies& copies) {
  std::vector<std::string> texts;
  for (const RowChecks::ChangedCopy& copy : checks.Finish()) {
    texts.push_back(copy.text);
    copies.Drop(copy.id);
  }
  page.AddChangedCopies(texts);
  return texts.size();
}

// Reads each list row beside what the log (when there is one) says of it, holds it against the
// tables, and adds it to the page.
RowsRead AddRows(PageWriter& page, db::mysql::MySqlDb& db, const pass::ItemList& list,
                 std::istream* logFile, const std::string& logPath, std::optional<int64_t> tier) {
  ReportRowReader reader(db);
  RowChecks checks(tier);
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
  size_t number = 0;
  for (const db::mysql::DbItemCsv& listed : list) {
    ReportRow row = reader.Read(listed);
    ++number;
    if (log) {
      if (auto record = log->Next(listed)) {
        row.outcome = std::move(*record);
      } else {
        logFault(record.error());
      }
    }
    if (!row.readError.empty()) {
      VLOG("Could not read row {} - {}: {}", row.entry, row.listedName, row.readError);
      read.complete = false;
    }
    checks.Check(row, number);
    copies.Add(row, number);
    page.Add(row);
    status.Tick();
  }
  status.Erase();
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

// A log that several runs appended to is read from the start of its last run; the page says so.
void SkipToLastRun(std::ifstream& logFile, const std::string& logPath, PageWriter& page) {
  if (!std::filesystem::is_regular_file(logPath)) return;
  const pass::LogRuns runs = pass::FindLastRun(logFile);
  logFile.clear();
  logFile.seekg(runs.lastStart);
  if (runs.count < 2) return;
  page.AddFinding(fmt::format(
      "The log {} holds {} runs, each after the line that ended the one before it: the rows "
      "are those of the last run, from line {}",
      logPath, runs.count, runs.lastLine));
}

int Run(int argc, char** argv) {
  // The environment file never overrides what is set, and its faults are ignored.
  (void)platform::LoadEnvFile(kEnvFile);
  const Settings settings = ParseSettings(argc, argv);
  if (settings.filename.empty()) VFATAL("item file is required");
  if (settings.Tier() && settings.log.empty()) {
    platform::Abort("-tier checks the rows that the run's log says it stored: give -log too");
  }
  RefuseToOverwrite(settings);

  auto list = pass::ReadItemListFile(settings.filename);
  if (!list) platform::Abort(list.error().Message());
  std::ifstream logFile;
  if (!settings.log.empty()) {
    if (std::filesystem::is_directory(settings.log)) {
      platform::Abort(platform::SystemError("open", settings.log, EISDIR));
    }
    logFile.open(settings.log, std::ios::binary);
    if (!logFile) platform::Abort(platform::SystemError("open", settings.log, errno));
  }
  auto db = db::mysql::Connect(std::nullopt);
  if (!db) VFATAL("{}", db.error().Message());

  const char* database = std::getenv("DB_NAME");
  PageWriter page(PageInfo{.listPath = settings.filename,
                           .database = database == nullptr ? "" : database,
                           .writtenAt = LocalTimeNow(),
                           .mark = std::nullopt,
                           .findings = {},
                           .rowOutcomes = !settings.log.empty()});
  if (!settings.log.empty()) SkipToLastRun(logFile, settings.log, page);
  const RowsRead read = AddRows(page, **db, *list, settings.log.empty() ? nullptr : &logFile,
                                settings.log, settings.Tier());

  auto written = WritePage(settings.out, page);
  if (!written) VFATAL("{}", written.error().Message());
  std::error_code ignored;
  std::printf("%s\n", std::filesystem::absolute(settings.out, ignored).c_str());
  return read.complete && read.contradictions == 0 ? 0 : 1;
}

}  // namespace
}  // namespace valdrith::report

int main(int argc, char** argv) { return valdrith::report::Run(argc, argv); }
