#include "internal/platform/flags.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/log.h"
#include "internal/platform/numbers.h"
#include "internal/platform/quote.h"

namespace valdrith::platform {

namespace {

// Stores `value` in a string flag's target; never fails.
std::optional<std::string> Assign(std::string* target, std::string_view value) {
  *target = value;
  return std::nullopt;
}

// Stores `value` in an int flag's target, or names why it is no integer.
std::optional<std::string> Assign(int64_t* target, std::string_view value) {
  const auto parsed = ParseInteger(value);
  if (parsed) {
    *target = *parsed;
    return std::nullopt;
  }
  return parsed.error() == IntegerError::kRange ? "value out of range" : "parse error";
}

std::string_view KindName(std::string* /*target*/) { return "string"; }
std::string_view KindName(int64_t* /*target*/) { return "int"; }

bool IsHelpRequest(std::string_view name) { return name == "h" || name == "help"; }

// The usage text with each further line indented like the first.
std::string IndentUsage(std::string_view usage) {
  std::string out;
  for (const char c : usage) {
    out += c;
    if (c == '\n') out += "    \t";
  }
  return out;
}

}  // namespace

FlagSet::FlagSet(std::string program) : program_(std::move(program)) {}

void FlagSet::String(std::string name, std::string* target, std::string usage) {
  std::string defaultValue = target->empty() ? "" : Quote(*target);
  Define(std::move(name), Flag{target, std::move(usage), std::move(defaultValue)});
}

void FlagSet::Int(std::string name, int64_t* target, std::string usage) {
  std::string defaultValue = *target == 0 ? "" : fmt::format("{}", *target);
  Define(std::move(name), Flag{target, std::move(usage), std::move(defaultValue)});
}

void FlagSet::Define(std::string name, Flag flag) {
  const auto [where, added] = flags_.try_emplace(std::move(name), std::move(flag));
  if (!added) VFATAL("flag redefined: {}", where->first);
}

FlagSet::Outcome FlagSet::Parse(std::span<const std::string> args, std::string& diagnostics) {
  const auto fail = [&](std::string problem) {
    diagnostics = problem + "\n" + Usage();
    return Outcome::kError;
  };

  for (std::size_t next = 0; next < args.size();) {
    const std::string_view arg = args[next];
    // Step 1: a flag starts with a dash and has something after it; "--" ends the flags.
    if (arg.size() < 2 || arg[0] != '-') break;
    const std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (arg.size() == dashes) break;
    ++next;

    // Step 2: the name, which must start with neither a third dash nor "=".
    std::string_view name = arg.substr(dashes);
    if (name[0] == '-' || name[0] == '=') return fail(fmt::format("bad flag syntax: {}", arg));

    // Step 3: an attached value after "=".
    std::optional<std::string_view> value;
    if (const auto equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    // Step 4: the flag must be defined; -h and -help ask for the summary.
    const auto found = flags_.find(name);
    if (found == flags_.end()) {
      if (IsHelpRequest(name)) {
        diagnostics = Usage();
        return Outcome::kHelp;
      }
      return fail(fmt::format("flag provided but not defined: -{}", name));
    }

    // Step 5: without "=", the value is the next argument, whatever it looks like.
    if (!value) {
      if (next == args.size()) return fail(fmt::format("flag needs an argument: -{}", name));
      value = args[next++];
    }

    // Step 6: store it.
    const auto problem =
        std::visit([&](auto* target) { return Assign(target, *value); }, found->second.target);
    if (problem) {
      return fail(fmt::format("invalid value {} for flag -{}: {}", Quote(*value), name, *problem));
    }
  }
  return Outcome::kParsed;
}

void FlagSet::Describe(CommandHelp help) { help_ = std::move(help); }

std::string FlagSet::Usage() const {
  if (help_) return FormatCommandHelp(program_, *help_, FlagLines());
  return fmt::format("Usage of {}:\n", program_) + FlagLines();
}

std::string FlagSet::FlagLines() const {
  std::string out;
  for (const auto& [name, flag] : flags_) {
    const std::string_view kind =
        std::visit([](auto* target) { return KindName(target); }, flag.target);
    out += fmt::format("  -{} {}\n    \t{}", name, kind, IndentUsage(flag.usage));
    if (!flag.defaultValue.empty()) out += fmt::format(" (default {})", flag.defaultValue);
    out += '\n';
  }
  return out;
}

void FlagSet::ParseOrExit(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string diagnostics;
  const Outcome outcome = Parse(args, diagnostics);
  if (outcome == Outcome::kParsed) return;
  std::fputs(diagnostics.c_str(), stderr);
  std::exit(outcome == Outcome::kHelp ? 0 : 2);
}

}  // namespace valdrith::platform
