// valdrith-report: one HTML page that shows, for every row of an item list, what a run of
// valdrith staged beside the stored item and spells it was generated from. It only reads.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cmd/valdrith-report/help.h"
#include "cmd/valdrith-report/page.h"
#include "cmd/valdrith-report/report_rows.h"
#include "internal/pass/item_list_file.h"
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
  std::string out = "valdrith-report.html";
};

Settings ParseSettings(int argc, char** argv) {
  Settings settings;
  platform::FlagSet flags(argv[0]);
  flags.Describe(ReportHelp(kEnvFile));
  flags.String("filename", &settings.filename, "csv of the items to read in");
  flags.String("out", &settings.out, "the page to write");
  flags.ParseOrExit(argc, argv);
  return settings;
}

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return stamp;
}

platform::Status WritePage(const std::string& path, const std::string& page) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return platform::Fail(platform::SystemError("create", path, errno));
  const bool written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
  const int writeError = errno;
  if (std::fclose(file) != 0 || !written) {
    return platform::Fail(platform::SystemError("write", path, written ? errno : writeError));
  }
  return {};
}

int Run(int argc, char** argv) {
  // The environment file never overrides what is set, and its faults are ignored.
  (void)platform::LoadEnvFile(kEnvFile);
  const Settings settings = ParseSettings(argc, argv);
  if (settings.filename.empty()) VFATAL("item file is required");

  auto list = pass::ReadItemListFile(settings.filename);
  if (!list) platform::Abort(list.error().Message());
  auto db = db::mysql::Connect(std::nullopt);
  if (!db) VFATAL("{}", db.error().Message());

  platform::StatusLine& status = platform::StderrStatusLine();
  status.Start(static_cast<int64_t>(list->size()));
  const std::vector<ReportRow> rows = ReadReportRows(**db, *list, [&] { status.Tick(); });
  status.Erase();
  bool complete = true;
  for (const ReportRow& row : rows) {
    if (row.readError.empty()) continue;
    VLOG("Could not read row {} - {}: {}", row.entry, row.listedName, row.readError);
    complete = false;
  }

  const char* database = std::getenv("DB_NAME");
  const PageInfo info{settings.filename, database == nullptr ? "" : database, LocalTimeNow()};
  auto written = WritePage(settings.out, RenderPage(rows, info));
  if (!written) VFATAL("{}", written.error().Message());
  std::error_code ignored;
  std::printf("%s\n", std::filesystem::absolute(settings.out, ignored).c_str());
  return complete ? 0 : 1;
}

}  // namespace
}  // namespace valdrith::report

int main(int argc, char** argv) { return valdrith::report::Run(argc, argv); }
