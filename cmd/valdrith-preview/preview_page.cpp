#include "cmd/valdrith-preview/preview_page.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "cmd/valdrith-report/html.h"
#include "cmd/valdrith-report/page.h"
#include "cmd/valdrith-report/report_rows.h"
#include "internal/platform/text.h"

namespace valdrith::preview {

namespace {

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return stamp;
}

std::string FindingsBlock(const PreviewInfo& info, const Findings& findings) {
  std::string items;
  for (const Finding& finding : findings) {
    items += fmt::format("<li>{}</li>", report::Escape(FindingLine(info.listPath, finding)));
  }
  if (items.empty()) items = "<li>No findings.</li>";
  return fmt::format("<div class=\"preview\"><h1>Preview: nothing was written</h1>"
                     "<div class=\"meta\">Tier {}</div><h2>Findings</h2><ul class=\"findings\">{}"
                     "</ul></div>\n",
                     info.tier, items);
}

}  // namespace

std::string RenderPreviewPage(db::mysql::MySqlDb& db, const pass::ItemList& list,
                              const PreviewInfo& info, const Findings& findings) {
  const std::vector<report::ReportRow> rows = report::ReadReportRows(db, list, [] {});
  const char* database = std::getenv("DB_NAME");
  std::string page = report::RenderPage(
      rows, report::PageInfo{info.listPath, database == nullptr ? "" : database, LocalTimeNow()});
  const size_t body = page.find("<body>");
  if (body != std::string::npos) page.insert(body + 6, FindingsBlock(info, findings));
  return page;
}

platform::Status WritePreviewPage(const std::string& path, const std::string& page) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return platform::Fail(platform::SystemError("create", path, errno));
  const bool written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
  const int writeError = errno;
  if (std::fclose(file) != 0 || !written) {
    return platform::Fail(platform::SystemError("write", path, written ? errno : writeError));
  }
  return {};
}

}  // namespace valdrith::preview
