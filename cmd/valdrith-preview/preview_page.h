#pragma once

#include <cstdint>
#include <string>

#include "cmd/valdrith-preview/findings.h"
#include "internal/db/mysql/connection.h"
#include "internal/pass/item_list.h"
#include "internal/platform/error.h"

namespace valdrith::preview {

struct PreviewInfo {
  std::string listPath;
  int64_t tier = 1;
};

// The report's page of what the preview staged, read back on its own connection before the
// rollback, marked as a preview that wrote nothing, with its findings on top.
std::string RenderPreviewPage(db::mysql::MySqlDb& db, const pass::ItemList& list,
                              const PreviewInfo& info, const Findings& findings);

platform::Status WritePreviewPage(const std::string& path, const std::string& page);

}  // namespace valdrith::preview
