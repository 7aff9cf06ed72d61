#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/error.h"

namespace valdrith::platform {

using EnvAssignments = std::vector<std::pair<std::string, std::string>>;

// Parses a whole environment file: one name/value pair per statement, in file order (a name
// defined twice appears twice; the later pair counts), or the first syntax error.
Result<EnvAssignments> ParseEnvFile(std::string_view content);

// Reads and parses the file, then sets each variable that the process environment did not hold
// before, even with an empty value. A missing, unreadable or faulty file applies nothing, and so
// does anything but a regular file of at most 1 MiB (a FIFO, a device, a longer file).
Status LoadEnvFile(const std::string& path);

// What the last LoadEnvFile of the process did with its file, for a message about a setting
// that came out empty: "<path>, that is <absolute path>, was not found" (or "was faulty and
// applied nothing", or "was applied"). Empty before the first load. It names the file and never
// holds anything read from it.
std::string EnvFileNote();

}  // namespace valdrith::platform
