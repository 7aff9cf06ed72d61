// valdrith-preview: runs the pass of an item list as valdrith would, inside one transaction that
// it rolls back, and says what the run would do wrong before anything is written.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/preview/findings.h"
#include "cmd/valdrith-preview/help.h"
#include "internal/preview/list_findings.h"
#include "internal/preview/preview_page.h"
#include "internal/preview/preview_pass.h"
#include "internal/preview/world_checks.h"
#include "internal/report/page_file.h"
#include "internal/db/mysql/cluster_reads.h"
#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list_file.h"
#include "internal/platform/env_file.h"
#include "internal/platform/flags.h"
#include "internal/platform/log.h"

namespace valdrith::preview {
namespace {

constexpr const char* kEnvFile = "../../.env";

struct Settings {
  std::string filename;
  int64_t tier = 1;
  std::string out = "valdrith-preview.html";
};

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  platform::FlagSet flags(argv[0]);
  flags.Describe(PreviewHelp(kEnvFile));
  flags.String("filename", &settings.filename, "csv of the items to read in");
  flags.Int("tier", &settings.tier, "tier of the items to read in");
  flags.String("out", &settings.out, "the page to write");
  flags.ParseOrExit(argc, argv);
  return settings;
}

// Runs a statement of the preview's own; its failure ends the preview.
void RunOrFail(db::mysql::MySqlDb& db, std::string_view statement) {
  if (const platform::Status ran = db.Query(statement); !ran) {
    VFATAL("{}: {}", statement, ran.error().Message());
  }
}

void Add(Findings& findings, const Findings& more) {
  findings.insert(findings.end(), more.begin(), more.end());
}

int Run(int argc, char** argv) {
  // The environment file never overrides what is set, and its faults are ignored.
  (void)platform::LoadEnvFile(kEnvFile);
  const Settings settings = ParseSettings(argc, argv);
  if (settings.filename.empty()) VFATAL("item file is required");
  report::RefuseToWriteOver(settings.out, settings.filename, "the item list file");

  auto list = pass::ReadItemListFile(settings.filename);
  if (!list) platform::Abort(list.error().Message());
  auto db = db::mysql::Connect(std::nullopt);
  if (!db) VFATAL("{}", db.error().Message());
  MYSQL* connection = (*db)->Connection();
  // A node of a cluster that lags behind must not preview against older rows.
  if (auto synced = db::mysql::ReadWhatTheClusterCommitted(connection); !synced) {
    VFATAL("{}", synced.error().Message());
  }

  const auto refusal = CheckRollBack(connection);
  if (!refusal) VFATAL("{}", refusal.error().Message());
  if (*refusal) platform::Abort(**refusal);

  Findings findings = CheckList(*list);
  if (auto tier = CheckTier(settings.tier)) findings.push_back(*tier);
  const auto destinations = CheckDestinations(connection);
  if (!destinations) VFATAL("{}", destinations.error().Message());
  Add(findings, *destinations);

  // Nothing of the preview may ever be committed: not by a statement of its own, not after the
  // server has ended its transaction (a deadlock), and not when the process dies.
  RunOrFail(**db, "SET SESSION autocommit = 0");
  RunOrFail(**db, "START TRANSACTION");
  Add(findings, ProbePrivileges(**db));
  const PassSummary summary = RunPreviewPass(**db, *list, settings.tier, findings);
  // A session that the server has rolled back may leave its next prepared statement without
  // an answer (a node of a cluster does, after another node's write aborted it): the page is
  // read over a new session. Nothing is lost with the old one, its transaction is gone.
  if (summary.rolledBack) {
    db = db::mysql::Connect(std::nullopt);
    if (!db) VFATAL("{}", db.error().Message());
    if (auto synced = db::mysql::ReadWhatTheClusterCommitted((*db)->Connection()); !synced) {
      VFATAL("{}", synced.error().Message());
    }
  }
  report::PageWriter page(PreviewPageInfo(settings.filename, settings.tier));
  AddStagedRows(page, **db, *list, summary.rows, findings);
  RunOrFail(**db, "ROLLBACK");

  // The findings in the list's order; those of the list or world as a whole first.
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  for (const Finding& finding : findings) {
    const std::string line = FindingLine(settings.filename, finding);
    std::fprintf(stderr, "%s\n", line.c_str());
    page.AddFinding(line);
  }
  const platform::Status written = report::WritePage(settings.out, page);
  if (!written) VFATAL("{}", written.error().Message());
  std::error_code ignored;
  std::printf("%s\n", std::filesystem::absolute(settings.out, ignored).c_str());
  return summary.AllStored() ? 0 : 1;
}

}  // namespace
}  // namespace valdrith::preview

int main(int argc, char** argv) { return valdrith::preview::Run(argc, argv); }
