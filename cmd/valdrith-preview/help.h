#pragma once

#include <string_view>

#include "internal/platform/command_help.h"

namespace valdrith::preview {

// What valdrith-preview -h says beside its flags; `envFile` is the environment file it applies.
platform::CommandHelp PreviewHelp(std::string_view envFile);

}  // namespace valdrith::preview
