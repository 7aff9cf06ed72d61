#pragma once

// The database settings in a companion command's help.

#include <string_view>

#include "internal/platform/command_help.h"

namespace valdrith::db::mysql {

// Puts into a companion command's help the settings that Connect reads and the rule of the
// environment file `envFile`, which the command applies before reading them.
void AddConnectionSettings(platform::CommandHelp& help, std::string_view envFile);

}  // namespace valdrith::db::mysql
