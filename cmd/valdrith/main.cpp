// valdrith: generates stronger copies of stored items, and of the spells they carry, from an
// item list file and a gear tier.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmd/valdrith/item_list.h"
#include "cmd/valdrith/item_list_file.h"
#include "cmd/valdrith/row_writes.h"
#include "cmd/valdrith/scaling_stage.h"
#include "cmd/valdrith/spell_pass.h"
#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/item_constants.h"
#include "internal/items/item.h"
#include "internal/platform/env_file.h"
#include "internal/platform/flags.h"
#include "internal/platform/log.h"
#include "internal/platform/numbers.h"
#include "internal/platform/status_line.h"

namespace valdrith::cmd {
namespace {

using db::mysql::DbItemCsv;
using db::mysql::MySqlDb;

using db::mysql::ItemEntryOffset;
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

// One list row through the pass; answers whether the new item was stored.
bool ProcessRow(MySqlDb& mysqlDb, const DbItemCsv& item, int64_t tier) {
  auto dbItem = mysqlDb.ConvertCsvToDbItem(item);
  if (!dbItem) {
    VLOG("Failed to convert item {} - {} to DbItem: {}", item.Entry, item.Name,
         dbItem.error().Message());
    return false;
  }
  const int64_t originalEntry = platform::WrappingSub(item.Entry, ItemEntryOffset);
  items::Item newItem = items::ItemFromDbItem(*dbItem);
  // The second read of the stored item travels with the reads of its spells, unless the
  // scaling stage may end the run before the spells are read.
  const std::vector<int64_t> spellIds =
      MayEndRun(newItem) ? std::vector<int64_t>() : newItem.NamedSpellIds();
  mysqlDb.PrefetchItemAndSpells(originalEntry, spellIds);
  auto originalItem = mysqlDb.GetItem(originalEntry);
  if (!originalItem) {
    VLOG("Failed to get original item {} - {}: {}", originalEntry, item.Name,
         originalItem.error().Message());
    return false;
  }
  RunItemScalingStage(newItem, item, *originalItem, tier);
  RowWrites writes(mysqlDb, item);
  if (!RunSpellPass(newItem, item, *originalItem, tier, writes)) return false;

  newItem.Entry = item.Entry;
  writes.AddItem(originalEntry, newItem);
  return writes.Run();  // it logs the row's outcome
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
    if (ProcessRow(**mysqlDb, item, settings.tier)) ++stored;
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
