/*
 * Puts a report page into a file: gives the time stamp for it, stops the command before the page
 * would replace its own source, and turns failures into errors that name the path.
 */
#include "internal/report/page_file.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "internal/platform/log.h"
#include "internal/platform/text.h"

namespace valdrith::report {

std::string LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  return stamp;
}

void RefuseToWriteOver(const std::string& out, const std::string& path, std::string_view what) {
  std::error_code ignored;
  // A comparison that fails, as when `out` does not exist yet, gives false, so a new file passes.
  if (path.empty() || !std::filesystem::equivalent(out, path, ignored)) return;
  platform::Abort(fmt::format("-out {} is {}: the page would write over it", out, what));
}

platform::Status WritePage(const std::string& path, PageWriter& page) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return platform::Fail(platform::SystemError("create", path, errno));
  const auto written = page.Finish(file);
  // Saved at once, since fclose may change errno before the message is made.
  const int writeError = errno;
  if (std::fclose(file) != 0 || !written) {
    return platform::Fail(platform::SystemError("write", path, written ? errno : writeError));
  }
  return {};
}

}  // namespace valdrith::report
