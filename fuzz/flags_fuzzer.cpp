// The flag parser over arbitrary argument lists: the input split on NUL bytes, one argument
// each, parsed against the tool's own two flags.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "internal/platform/flags.h"

namespace valdrith::fuzz {
namespace {

// Openings that a parse error may have. CheckFlags compares them with the start of the message, so
// a row holds only the fixed part, and a new kind of error in the parser needs a row here.
constexpr std::string_view kProblems[] = {
    "flag provided but not defined: -",
    "flag needs an argument: -",
    "invalid value ",
    "bad flag syntax: ",
};

// Neighbouring and trailing NULs give empty arguments: "a\0\0b" becomes "a", "", "b", and "a\0"
// becomes "a", "". Empty input gives no arguments at all, not a single empty one.
std::vector<std::string> SplitOnNul(std::string_view input) {
  std::vector<std::string> args;
  if (input.empty()) return args;
  size_t start = 0;
  for (;;) {
    const size_t end = input.find('\0', start);
    // On the last piece end is npos, so the count is far larger than what is left; substr cuts it
    // to the rest of the input.
    args.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos) return args;
    start = end + 1;
  }
}

// A plain substring search, wider than the flag syntax: "xtier" counts as a mention of "tier". A
// mention therefore proves nothing; only its absence lets CheckFlags demand the default.
bool AnyMentions(const std::vector<std::string>& args, std::string_view word) {
  for (const std::string& arg : args) {
    if (arg.find(word) != std::string::npos) return true;
  }
  return false;
}

void CheckFlags(std::string_view input) {
  const std::vector<std::string> args = SplitOnNul(input);
  std::string filename;
  int64_t tier = 1;
  platform::FlagSet flags("valdrith");
  flags.String("filename", &filename, "csv of the items to read in");
  flags.Int("tier", &tier, "tier of the items to read in");
  const std::string usage = flags.Usage();

  std::string diagnostics;
  switch (flags.Parse(args, diagnostics)) {
    case platform::FlagSet::Outcome::kHelp:
      Require(diagnostics == usage, "a help request writes the usage summary alone");
      break;
    case platform::FlagSet::Outcome::kError: {
      Require(diagnostics.ends_with("\n" + usage), "a flag error ends with the usage summary");
      // The 1 is the line feed before the summary. The check above comes first because without
      // that ending the subtraction could wrap below zero.
      const std::string_view problem(diagnostics.data(), diagnostics.size() - usage.size() - 1);
      bool known = false;
      for (const std::string_view prefix : kProblems) known = known || problem.starts_with(prefix);
      Require(known, "a flag error names one of the known problems");
      break;
    }
    case platform::FlagSet::Outcome::kParsed:
      Require(diagnostics.empty(), "a parse without problems writes nothing");
      break;
  }
  // A flag can only take a value from an argument that names it.
  if (!AnyMentions(args, "tier")) Require(tier == 1, "-tier keeps its default unless named");
  // Like the tier check, this runs after every outcome, so a parse that stops at an error is held
  // to it too.
  if (!AnyMentions(args, "filename")) Require(filename.empty(), "-filename stays empty unless named");
  Require(flags.Usage() == usage, "parsing leaves the usage summary alone");
}

}  // namespace
}  // namespace valdrith::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  valdrith::fuzz::CheckFlags(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
