// valdrith-preview: runs the pass of an item list as valdrith would, on private copies of the
// tables it writes (or, for tables with triggers, inside one transaction that it rolls back),
// and says what the run would do wrong before anything is written.

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "internal/preview/findings.h"
#include "internal/preview/findings_layout.h"
#include "cmd/valdrith-preview/help.h"
#include "internal/preview/list_findings.h"
#include "internal/preview/list_shape.h"
#include "internal/preview/preview_page.h"
#include "internal/preview/preview_pass.h"
#include "internal/preview/list_world.h"
#include "internal/preview/staging.h"
#include "internal/preview/world_checks.h"
#include "internal/report/page_file.h"
#include "internal/db/mysql/commands.h"
#include "internal/db/mysql/connection.h"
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

void Add(Findings& findings, const Findings& more) {
  findings.insert(findings.end(), more.begin(), more.end());
}

// The findings kind by kind on standard error (the counts, then the first few of each kind)
// and, when there is one, all of them on the page.
void Report(const Findings& findings, const std::string& listPath, const std::string& pagePath,
            report::PageWriter* page) {
  const std::string text = FindingsText(findings, listPath, pagePath);
  std::fputs(text.c_str(), stderr);
  if (page != nullptr) page->AddFindingsHtml(FindingsHtml(findings, listPath));
}

// The rows of the list that can be read, with a finding at each line for which a run would
// refuse the list; or the end of the preview with why nothing can be read, where a list that a
// spreadsheet exported in another shape says so.
ReadableList ReadList(const std::string& path) {
  auto list = ReadListFile(path);
  if (list) return std::move(*list);
  std::string message = list.error().Message();
  std::ifstream file(path, std::ios::binary);
  std::string start(64 * 1024, '\0');
  file.read(start.data(), static_cast<std::streamsize>(start.size()));
  start.resize(static_cast<size_t>(file.gcount()));
  if (const auto explained = ExplainUnreadableList(start)) {
    message += fmt::format("\n{}:{}", path, *explained);
  }
  platform::Abort(message);
}

int Run(int argc, char** argv) {
  // The environment file never overrides what is set, and its faults are ignored.
  (void)platform::LoadEnvFile(kEnvFile);
  const Settings settings = ParseSettings(argc, argv);
  if (settings.filename.empty()) VFATAL("item file is required");
  report::RefuseToWriteOver(settings.out, settings.filename, "the item list file");

  const ReadableList readable = ReadList(settings.filename);
  const pass::ItemList& list = readable.list;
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
  auto plan = PlanStaging(connection);
  if (!plan) VFATAL("{}", plan.error().Message());
  if (plan->refusal) platform::Abort(*plan->refusal);

  Findings findings = readable.refusals;
  Add(findings, CheckList(list));
  if (auto tier = CheckTier(settings.tier)) findings.push_back(*tier);
  const auto destinations = CheckDestinations(connection);
  if (!destinations) VFATAL("{}", destinations.error().Message());
  Add(findings, *destinations);
  Add(findings, ProbePrivileges(**db));
  Add(findings, plan->findings);
  auto world = ReadListWorld(connection, list);
  if (!world) {
    // A lacking privilege is named by the probes; a row's findings from the tables then wait.
    if (!IsAccessDenied(world.error().Code())) {
      findings.push_back({0, fmt::format("the list's stored items cannot be read: {}",
                                         world.error().Message())});
    }
    world = ListWorld{};
    for (const db::mysql::DbItemCsv& row : list) world->entries.push_back(row.Entry);
  }

  // Nothing that the pass stages may reach the tables a run writes: it goes to the preview's
  // private copies, or stays in a transaction that is rolled back.
  if (const platform::Status staged = BeginStaging(*plan, **db, connection, *world); !staged) {
    Report(findings, settings.filename, settings.out, nullptr);
    VFATAL("Cannot stage the preview: {}", staged.error().Message());
  }
  const PassSummary summary =
      RunPreviewPass(**db, list, settings.tier, *plan, *world, findings);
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
  const RepeatFindings repeats = CheckRepeats(list, summary.rows);
  Add(findings, repeats.findings);
  report::PageWriter page(PreviewPageInfo(settings.filename, settings.tier));
  AddStagedRows(page, **db, list, summary.rows, repeats.standsFromLine, findings);
  if (const platform::Status ended = EndStaging(*plan, **db); !ended) {
    VFATAL("Cannot end the preview's staging: {}", ended.error().Message());
  }

  Report(findings, settings.filename, settings.out, &page);
  const platform::Status written = report::WritePage(settings.out, page);
  if (!written) VFATAL("{}", written.error().Message());
  std::error_code ignored;
  std::printf("%s\n", std::filesystem::absolute(settings.out, ignored).c_str());
  if (!readable.refusals.empty()) return 2;
  return summary.AllStored() ? 0 : 1;
}

}  // namespace
}  // namespace valdrith::preview

int main(int argc, char** argv) { return valdrith::preview::Run(argc, argv); }
