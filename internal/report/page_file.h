#pragma once

#include <string>
#include <string_view>

#include "internal/report/page.h"
#include "internal/platform/error.h"

namespace valdrith::report {

// The local time as the page shows when it was written: "2026-12-20 15:04:05".
std::string LocalTimeNow();

// Ends the command (exit status 2) when the page at `out` would stand where the file at `path`,
// `what` it is made from, stands, under any name: "-out <out> is <what>: the page would write
// over it". An empty `path` names no file.
void RefuseToWriteOver(const std::string& out, const std::string& path, std::string_view what);

// Writes the page to the file at `path`, created or replaced.
platform::Status WritePage(const std::string& path, PageWriter& page);

}  // namespace valdrith::report
