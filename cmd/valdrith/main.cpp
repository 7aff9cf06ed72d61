// valdrith: generates stronger copies of stored items, and of the spells they carry, from an
// item list file and a gear tier.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/valdrith/item_list.h"
#include "cmd/valdrith/scaling_stage.h"
#include "cmd/valdrith/spell_pass.h"
#include "internal/db/mysql/connection.h"
#include "internal/items/item.h"
#include "internal/platform/env_file.h"
#include "internal/platform/flags.h"
#include "internal/platform/log.h"
#include "internal/platform/status_line.h"

namespace valdrith::cmd {
namespace {

using db::mysql::DbItemCsv;
using db::mysql::MySqlDb;

// A list row's entry minus the entry of the stored item that it is generated from.
constexpr int64_t ItemEntryOffset = 2'000'000;
constexpr const char* kSourceItemTable = "item_template";
constexpr const char* kDestItemTable = "item_template_new_vendor";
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
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string diagnostics;
  const auto outcome = flags.Parse(args, diagnostics);
  if (outcome != platform::FlagSet::Outcome::kParsed) {
    std::fputs(diagnostics.c_str(), stderr);
    std::exit(outcome == platform::FlagSet::Outcome::kHelp ? 0 : 2);
  }
  return settings;
}

// "<operation> <path>: <system message>", the message starting in lower case.
std::string SystemError(std::string_view operation, const std::string& path, int error) {
  std::string message = std::strerror(error);
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
  return fmt::format("{} {}: {}", operation, path, message);
}

// The list is only read: it is opened read-only and never created.
std::FILE* OpenItemList(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) platform::Abort(SystemError("open", path, errno));
  struct stat status{};
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    platform::Abort(SystemError("read", path, EISDIR));
  }
  return file;
}

// One list row through the pass; answers whether the new item was stored.
bool ProcessRow(MySqlDb& mysqlDb, const DbItemCsv& item, int64_t tier) {
  auto dbItem = mysqlDb.ConvertCsvToDbItem(item);
  if (!dbItem) {
    VLOG("Failed to convert item {} - {} to DbItem: {}", item.Entry, item.Name,
         dbItem.error().Message());
    return false;
  }
  const int64_t originalEntry = item.Entry - ItemEntryOffset;
  auto originalItem = mysqlDb.GetItem(originalEntry);
  if (!originalItem) {
    VLOG("Failed to get original item {} - {}: {}", originalEntry, item.Name,
         originalItem.error().Message());
    return false;
  }
  items::Item newItem = items::ItemFromDbItem(*dbItem);
  RunItemScalingStage(newItem, item, *originalItem, tier);
  if (!RunSpellPass(mysqlDb, newItem, item, *originalItem, tier)) return false;

  auto copied = mysqlDb.CopyItem(kSourceItemTable, kDestItemTable, originalEntry, item.Entry);
  if (!copied) {
    VLOG("Failed to copy item {}: {}", originalEntry, copied.error().Message());
    return false;
  }
  newItem.Entry = item.Entry;
  if (!mysqlDb.WriteItem(kDestItemTable, newItem)) return false;  // it has logged why
  VLOG("Successfully wrote item {} - {} to database", item.Entry, item.Name);
  return true;
}

int Run(int argc, char** argv) {
  // The environment file never overrides what is set, and its faults are ignored.
  (void)platform::LoadEnvFile(kEnvFile);
  const Settings settings = ParseSettings(argc, argv);
  if (settings.filename.empty()) VFATAL("item file is required");

  std::FILE* itemsFile = OpenItemList(settings.filename);
  auto mysqlDb = db::mysql::Connect(std::nullopt);
  if (!mysqlDb) VFATAL("{}", mysqlDb.error().Message());

  auto csvItems = ReadItemList(itemsFile);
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
