#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <optional>
#include <variant>

#include "internal/platform/command_help.h"

namespace valdrith::platform {

// The command line's flags. A flag is written "-name value", "-name=value" or the same with two
// dashes. Parsing stops at the first argument that is not a flag (a lone "-" is not one) or
// right after "--"; the arguments from there on are left alone. A flag given twice keeps the
// last value.
class FlagSet {
 public:
  enum class Outcome { kParsed, kHelp, kError };

  // `program` is the name shown in the first line of the usage summary.
  explicit FlagSet(std::string program);

  // Defines a flag that writes its value into `target`; the value that `target` holds now is the
  // default. Each name may be defined once.
  void String(std::string name, std::string* target, std::string usage);
  void Int(std::string name, int64_t* target, std::string usage);

  // `args` are the arguments after the program name. On kHelp and kError, `diagnostics` holds
  // the whole text for standard error: the problem's line (kError only), then the usage summary.
  Outcome Parse(std::span<const std::string> args, std::string& diagnostics);

  // Parses a command's arguments after its name. On a fault or a request for help, writes the
  // diagnostics to standard error and ends the process: status 2, or 0 for help.
  void ParseOrExit(int argc, char** argv);

  // A companion command's description: from then on the usage summary is its whole help.
  void Describe(CommandHelp help);

  // "Usage of <program>:" and every flag in name order with its value kind, usage text and its
  // default when that is not the zero value. After Describe, the command's help with that flag
  // list under "Flags:".
  std::string Usage() const;

 private:
  struct Flag {
    std::variant<std::string*, int64_t*> target;
    std::string usage;
    std::string defaultValue;  // "" for the zero value, otherwise as the usage summary shows it
  };

  void Define(std::string name, Flag flag);

  std::string FlagLines() const;

  std::string program_;
  std::optional<CommandHelp> help_;
  std::map<std::string, Flag, std::less<>> flags_;
};

}  // namespace valdrith::platform
