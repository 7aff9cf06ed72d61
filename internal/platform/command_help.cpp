#include "internal/platform/command_help.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace valdrith::platform {

namespace {

// `text` with each further line indented by `indent` spaces.
std::string Indented(std::string_view text, std::size_t indent) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\n') out.append(indent, ' ');
  }
  return out;
}

// One line per entry, the meanings in one column two spaces after the longest name.
std::string EntryLines(const HelpEntries& entries) {
  std::size_t width = 0;
  for (const auto& [name, meaning] : entries) width = std::max(width, name.size());
  std::string out;
  for (const auto& [name, meaning] : entries) {
    out += fmt::format("  {:<{}}  {}\n", name, width, Indented(meaning, width + 4));
  }
  return out;
}

}  // namespace

std::string FormatCommandHelp(const std::string& program, const CommandHelp& help,
                              const std::string& flags) {
  std::string out = fmt::format("Usage: {} {}\n\n{}\n", program, help.synopsis, help.description);
  out += "\nFlags:\n" + flags;
  if (!help.settings.empty()) {
    out += "\nSettings (environment variables):\n" + EntryLines(help.settings);
    if (!help.settingsNote.empty()) out += "\n  " + Indented(help.settingsNote, 2) + "\n";
  }
  if (!help.exitStatuses.empty()) out += "\nExit status:\n" + EntryLines(help.exitStatuses);
  return out;
}

}  // namespace valdrith::platform
