#pragma once

#include <string_view>

#include "internal/platform/command_help.h"

namespace valdrith::report {

// What valdrith-report -h says beside its flags; `envFile` is the environment file it applies.
platform::CommandHelp ReportHelp(std::string_view envFile);

}  // namespace valdrith::report
