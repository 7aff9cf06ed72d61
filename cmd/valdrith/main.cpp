// valdrith: generates stronger copies of stored items, and of the spells they carry, from an
// item list file and a gear tier.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal/pass/item_list.h"
#include "internal/pass/item_list_file.h"
#include "internal/pass/row_pass.h"
#include "internal/db/mysql/connection.h"
#include "internal/platform/env_file.h"
#include "internal/platform/flags.h"
#include "internal/platform/log.h"
#include "internal/platform/status_line.h"

namespace valdrith::cmd {
namespace {

using db::mysql::DbItemCsv;
using db::mysql::MySqlDb;
using pass::OpenItemList;
using pass::ReadItemList;

constexpr const char* kEnvFile = "../../.env";

struct Settings {
  std::string filename;
  int64_t tier = 1;
};

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  platform::FlagSet flags(argv[0]);
  flags.String("filename", &settings.filename, "csv of the items to read in");
  flags.Int("tier", &settings.tier, "tier of the items to read in");
  flags.ParseOrExit(argc, argv);
  return settings;
}

int Run(int argc, char** argv) {
  // The environment file never overrides what is set, and its faults are ignored.
  (void)platform::LoadEnvFile(kEnvFile);
  const Settings settings = ParseSettings(argc, argv);
  if (settings.filename.empty()) VFATAL("item file is required");

  auto opened = OpenItemList(settings.filename);
  if (!opened) platform::Abort(opened.error().Message());
  std::FILE* itemsFile = *opened;
  auto mysqlDb = db::mysql::Connect(std::nullopt);
  if (!mysqlDb) VFATAL("{}", mysqlDb.error().Message());

  auto csvItems = ReadItemList(itemsFile, settings.filename);
  if (!csvItems) {
    std::fclose(itemsFile);
    platform::Abort(csvItems.error().Message());
  }

  int64_t stored = 0;
  platform::StderrStatusLine().Start(static_cast<int64_t>(csvItems->size()));
  for (const DbItemCsv& item : *csvItems) {
    // A connection lost at the end of the last row is opened anew, between rows only.
    if (auto restored = (*mysqlDb)->RestoreIfLost(); !restored) {
      VFATAL("{}", pass::ConnectionGone(restored.error(), item).Message());
    }
    const pass::RowOutcome outcome = pass::ProcessRow(**mysqlDb, item, settings.tier);
    if (outcome.runEnding) VFATAL("{}", outcome.runEnding->Message());
    if (outcome.stored) ++stored;
    platform::StderrStatusLine().Tick();
  }
  platform::StderrStatusLine().Erase();
  // A person watching the run gets a summary; scripts and logs get only the row lines.
  if (isatty(STDERR_FILENO)) {
    const auto rows = static_cast<int64_t>(csvItems->size());
    VLOG("Processed {} rows: {} stored, {} skipped", rows, stored, rows - stored);
  }
  std::fclose(itemsFile);
  return 0;
}

}  // namespace
}  // namespace valdrith::cmd

int main(int argc, char** argv) { return valdrith::cmd::Run(argc, argv); }
