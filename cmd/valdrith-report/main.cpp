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
#include "internal/report/log_runs.h"
#include "internal/report/page.h"
#include "internal/report/page_file.h"
#include "internal/report/run_rows.h"
#include "internal/ship/ship_run.h"
#include "internal/pass/item_list_file.h"
#include "internal/db/mysql/commands.h"
#include "internal/db/mysql/connection.h"
#include "internal/platform/env_file.h"
#include "internal/platform/flags.h"
#include "internal/platform/log.h"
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
  ship::ShipRequest ship;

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
  flags.String("sql", &settings.ship.sqlPath,
               "write an SQL file that puts the run's stored rows into the live world (needs "
               "-log and -tier)");
  flags.String("sql-tables", &settings.ship.tables,
               "ITEMS,SPELLS: the live tables that the -sql file writes (default "
               "item_template,spell_dbc)");
  flags.String("undo", &settings.ship.undoPath,
               "with -sql, write the SQL file that takes the -sql file's rows out again");
  flags.ParseOrExit(argc, argv);
  settings.ship.listPath = settings.filename;
  settings.ship.logPath = settings.log;
  settings.ship.tier = settings.tier;
  return settings;
}

// Neither the list nor the log may be written over: the page must not stand where one of them
// stands, under any name.
void RefuseToOverwrite(const Settings& settings) {
  RefuseToWriteOver(settings.out, settings.filename, "the item list file");
  RefuseToWriteOver(settings.out, settings.log, "the log");
}

int Run(int argc, char** argv) {
  // The environment file never overrides what is set, and its faults are ignored.
  (void)platform::LoadEnvFile(kEnvFile);
  const Settings settings = ParseSettings(argc, argv);
  if (settings.filename.empty()) VFATAL("item file is required");
  if (settings.Tier() && settings.log.empty()) {
    platform::Abort("-tier checks the rows that the run's log says it stored: give -log too");
  }
  if (ship::Wanted(settings.ship)) {
    ship::CheckShipRequest(settings.ship);
  } else {
    RefuseToOverwrite(settings);
  }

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

  if (ship::Wanted(settings.ship)) return ship::ShipRun(settings.ship, **db, *list, logFile);

  const char* database = std::getenv("DB_NAME");
  PageWriter page(PageInfo{.listPath = settings.filename,
                           .database = database == nullptr ? "" : database,
                           .writtenAt = LocalTimeNow(),
                           .mark = std::nullopt,
                           .findings = {},
                           .rowOutcomes = !settings.log.empty(),
                           .logPath = settings.log,
                           .tier = settings.Tier()});
  if (!settings.log.empty()) SkipToLastRun(logFile, settings.log, *list, page);
  const RowsRead read = AddRunRows(page, **db, *list, settings.log.empty() ? nullptr : &logFile,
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
