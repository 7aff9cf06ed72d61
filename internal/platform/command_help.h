#pragma once

#include <string>
#include <utility>
#include <vector>

namespace valdrith::platform {

// A name and what it means: a setting, or an exit status.
using HelpEntries = std::vector<std::pair<std::string, std::string>>;

// What a companion command's -h says about it beside its flags. Texts may hold line feeds;
// further lines are indented like the first.
struct CommandHelp {
  std::string synopsis;     // the arguments after the program name: "-filename <list> [-out <page>]"
  std::string description;  // what the command does, a paragraph
  HelpEntries settings;     // the environment variables it reads
  std::string settingsNote;  // a paragraph after them: where else they come from
  HelpEntries exitStatuses;
};

// "Usage: <program> <synopsis>", the description, then `flags` (the flag list, already
// formatted) under "Flags:", the settings with their note and the exit statuses, each block
// after an empty line; a block without entries is left out.
std::string FormatCommandHelp(const std::string& program, const CommandHelp& help,
                              const std::string& flags);

}  // namespace valdrith::platform
