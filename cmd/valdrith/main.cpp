// valdrith: generates stronger copies of stored items, and of the spells they carry, from an
// item list file and a gear tier.

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "internal/db/mysql/commands.h"
#include "internal/pass/item_list.h"
#include "internal/pass/item_list_file.h"
#include "internal/pass/item_pass.h"
#include "internal/pass/row_lines.h"
#include "internal/platform/env_file.h"
#include "internal/platform/flags.h"
#include "internal/platform/log.h"
#include "internal/platform/run_stop.h"
#include "internal/platform/status_line.h"
#include "internal/platform/text.h"

namespace valdrith::cmd {
namespace {

using db::mysql::MySqlDb;
using pass::OpenItemList;
using pass::ReadItemList;

constexpr const char* kEnvFile = "../../.env";
// A run that a signal stopped exits with this plus the signal's number.
constexpr int kSignalExitBase = 128;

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

// The connections of the run, DB_CONNECTIONS of them or as many as the server takes.
std::vector<std::shared_ptr<MySqlDb>> ConnectOrExit() {
  auto wanted = db::mysql::ConnectionsWanted();
  if (!wanted) VFATAL("{}", wanted.error().Message());
  if (*wanted == 1) {
    auto mysqlDb = db::mysql::Connect(std::nullopt);
    if (!mysqlDb) VFATAL("{}", mysqlDb.error().Message());
    return {*mysqlDb};
  }
  auto connections = db::mysql::ConnectMany(std::nullopt, *wanted);
  if (!connections) VFATAL("{}", connections.error().Message());
  if (connections->refusal) {
    VLOG("Opened {} of the {} connections that DB_CONNECTIONS asks for: {}; the run goes on with {}",
         connections->opened.size(), *wanted, connections->refusal->Message(),
         connections->opened.size());
  }
  return connections->opened;
}

// Called before each row on the connection that runs it: a connection lost at the end of the
// row before is opened anew, between rows only.
platform::Status ReadyForRow(MySqlDb& mysqlDb) { return mysqlDb.RestoreIfLost(); }

int Run(int argc, char** argv) {
  // Before any thread starts, so that every thread leaves the stop signals to one of their own.
  platform::TakeOverStopSignals();
  // The environment file never overrides what is set, and its faults are ignored.
  (void)platform::LoadEnvFile(kEnvFile);
  const Settings settings = ParseSettings(argc, argv);
  if (settings.filename.empty()) VFATAL("item file is required");

  auto opened = OpenItemList(settings.filename);
  if (!opened) platform::Abort(opened.error().Message());
  std::FILE* itemsFile = *opened;
  const std::vector<std::shared_ptr<MySqlDb>> connections = ConnectOrExit();
  db::mysql::WarnOfNonTransactionalDestinations(connections.front()->Connection());

  auto csvItems = ReadItemList(itemsFile, settings.filename);
  if (!csvItems) {
    std::fclose(itemsFile);
    platform::Abort(csvItems.error().Message());
  }

  platform::StderrStatusLine().Start(static_cast<int64_t>(csvItems->size()));
  const pass::PassEnd end = pass::RunItemPass(*csvItems, connections, settings.tier, ReadyForRow);
  if (end.runEnding) VFATAL("{}", end.runEnding->Message());
  const std::optional<int> signal = platform::StopSignal();
  if (signal && end.haltedBefore) {
    const db::mysql::DbItemCsv& next = (*csvItems)[*end.haltedBefore];
    VLOG(pass::kSignalStopLine, platform::SignalName(*signal), next.Entry, next.Name);
  }
  platform::StderrStatusLine().Erase();
  std::fclose(itemsFile);
  if (const std::optional<int> failure = platform::LogFailure()) {
    VURGENT("Cannot write the log to standard error: {}; the run ended there, and the log lacks "
            "its lines from that point",
            platform::SystemMessage(*failure));
    return 1;
  }
  // A person watching the run gets a summary; scripts and logs get only the row lines.
  VTERMINAL("{}", pass::TallyText(end.tally));
  return signal ? kSignalExitBase + *signal : 0;
}

}  // namespace
}  // namespace valdrith::cmd

int main(int argc, char** argv) { return valdrith::cmd::Run(argc, argv); }
