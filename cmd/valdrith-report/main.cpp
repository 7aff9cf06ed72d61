// valdrith-report: one HTML page that shows, for every row of an item list, what a run of
// valdrith staged beside the stored item and spells it was generated from. It only reads.

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cmd/valdrith-report/help.h"
#include "internal/report/page.h"
#include "internal/report/page_file.h"
#include "internal/report/report_rows.h"
#include "internal/pass/item_list_file.h"
#include "internal/pass/row_log.h"
#include "internal/db/mysql/cluster_reads.h"
#include "internal/db/mysql/connection.h"
#include "internal/platform/env_file.h"
#include "internal/platform/flags.h"
#include "internal/platform/log.h"
#include "internal/platform/status_line.h"
#include "internal/platform/text.h"

namespace valdrith::report {
namespace {

constexpr const char* kEnvFile = "../../.env";

struct Settings {
  std::string filename;
  std::string log;
  std::string out = "valdrith-report.html";
};

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  platform::FlagSet flags(argv[0]);
  flags.Describe(ReportHelp(kEnvFile));
  flags.String("filename", &settings.filename, "csv of the items to read in");
  flags.String("log", &settings.log,
               "the run's log (its standard error), to tell what became of each row");
  flags.String("out", &settings.out, "the page to write");
  flags.ParseOrExit(argc, argv);
  return settings;
}

// Neither the list nor the log may be written over: the page must not stand where one of them
// stands, under any name.
void RefuseToOverwrite(const Settings& settings) {
  RefuseToWriteOver(settings.out, settings.filename, "the item list file");
  RefuseToWriteOver(settings.out, settings.log, "the log");
}

// Reads each list row beside what the log (when there is one) says of it, and adds it to the
// page; answers whether every row was read in full and the log told each.
bool AddRows(PageWriter& page, db::mysql::MySqlDb& db, const pass::ItemList& list,
             std::istream* logFile, const std::string& logPath) {
  ReportRowReader reader(db);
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
  for (const db::mysql::DbItemCsv& listed : list) {
    ReportRow row = reader.Read(listed);
    if (log) {
      if (auto record = log->Next(listed)) {
        row.outcome = std::move(*record);
      } else {
        logFault(record.error());
      }
    }
    if (!row.readError.empty()) {
      VLOG("Could not read row {} - {}: {}", row.entry, row.listedName, row.readError);
      complete = false;
    }
    page.Add(row);
    status.Tick();
  }
  status.Erase();
  if (log) {
    if (auto finished = log->Finish(); !finished) logFault(finished.error());
  }
  return complete;
}

int Run(int argc, char** argv) {
  // The environment file never overrides what is set, and its faults are ignored.
  (void)platform::LoadEnvFile(kEnvFile);
  const Settings settings = ParseSettings(argc, argv);
  if (settings.filename.empty()) VFATAL("item file is required");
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
  // A node of a cluster that lags behind must not show the run's rows as not stored.
  if (auto synced = db::mysql::ReadWhatTheClusterCommitted((*db)->Connection()); !synced) {
    VFATAL("{}", synced.error().Message());
  }

  const char* database = std::getenv("DB_NAME");
  PageWriter page(PageInfo{.listPath = settings.filename,
                           .database = database == nullptr ? "" : database,
                           .writtenAt = LocalTimeNow(),
                           .mark = std::nullopt,
                           .findings = {},
                           .rowOutcomes = !settings.log.empty()});
  const bool complete = AddRows(page, **db, *list, settings.log.empty() ? nullptr : &logFile,
                                settings.log);

  auto written = WritePage(settings.out, page);
  if (!written) VFATAL("{}", written.error().Message());
  std::error_code ignored;
  std::printf("%s\n", std::filesystem::absolute(settings.out, ignored).c_str());
  return complete ? 0 : 1;
}

}  // namespace
}  // namespace valdrith::report

int main(int argc, char** argv) { return valdrith::report::Run(argc, argv); }
