/*
 * Runs argument lists through FlagSet::Parse and compares the outcome, the values left in the
 * targets and the diagnostics text. The tests of the tool's two flags share ToolFlags and
 * kToolUsage, and build a fresh ToolFlags for each argument list, so a value stored by one case
 * cannot reach the next. The remaining tests define their own flags to cover a flag named help,
 * the rendering of defaults and the help of a described command. Usage text is compared as a whole
 * string, so a change to its layout also fails the tests of faults and help requests.
 */
#include "internal/platform/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace valdrith::platform {
namespace {

// The filename line has no default because the target is empty when the flag is defined. Each
// usage text sits behind four spaces and a tab.
constexpr std::string_view kToolUsage =
    "Usage of ./valdrith:\n"
    "  -filename string\n"
    "    \tcsv of the items to read in\n"
    "  -tier int\n"
    "    \ttier of the items to read in (default 1)\n";

// The tool's two flags, defined in the reverse of name order to show that the summary sorts.
struct ToolFlags {
  // The flags keep pointers to this object's own members, so a copy of a ToolFlags would still
  // write into the original.
  ToolFlags() {
    flags.Int("tier", &tier, "tier of the items to read in");
    flags.String("filename", &filename, "csv of the items to read in");
  }

  FlagSet::Outcome Parse(const std::vector<std::string>& args) {
    return flags.Parse(args, diagnostics);
  }

  FlagSet flags{"./valdrith"};
  std::string filename;
  // Set before the constructor body runs, so Int reads 1 as the default that the usage shows.
  int64_t tier = 1;
  // Parse writes here on help and on faults; after a successful parse it is still empty.
  std::string diagnostics;
};

TEST(ToolFlags, UsageListsFlagsInNameOrderWithNonZeroDefaults) {
  EXPECT_EQ(ToolFlags().flags.Usage(), kToolUsage);
}

// Each case lists the values that both targets hold afterwards, so a flag that was not given must
// still have its default: "" or 1. An attached value is split at the first "=", which is why
// "-filename=a=b" stores "a=b". An empty first argument is shorter than two characters and ends
// parsing, so the "-tier 3" behind it is not read.
TEST(ToolFlags, AcceptedArgumentsSetTheTargets) {
  const struct {
    std::vector<std::string> args;
    std::string filename;
    int64_t tier;
  } cases[] = {
      {{}, "", 1},
      {{"-filename", "items.csv"}, "items.csv", 1},
      {{"-filename=items.csv"}, "items.csv", 1},
      {{"--filename", "items.csv", "--tier=3"}, "items.csv", 3},
      {{"-filename="}, "", 1},
      {{"-filename=a=b"}, "a=b", 1},
      {{"-filename", "-tier"}, "-tier", 1},  // a separate value may look like a flag
      {{"-filename", ""}, "", 1},
      {{"-tier", "2", "-tier", "4"}, "", 4},  // the last value counts
      {{"-tier=+5"}, "", 5},
      {{"-tier", "-3"}, "", -3},
      {{"-tier=0x10"}, "", 16},
      {{"-tier=-0x10"}, "", -16},
      {{"-tier=010"}, "", 8},
      {{"-tier=0o10"}, "", 8},
      {{"-tier=0b11"}, "", 3},
      {{"-tier=1_000"}, "", 1000},
      {{"-tier=9223372036854775807"}, "", 9223372036854775807},
      // Parsing ends at the first non-flag, at a lone "-" or after "--"; the rest is ignored,
      // even when it is faulty.
      {{"-tier", "2", "items.csv", "-tier", "3"}, "", 2},
      {{"-tier", "2", "-", "-tier", "3"}, "", 2},
      {{"-tier", "2", "--", "-tier", "3", "-bogus"}, "", 2},
      {{"", "-tier", "3"}, "", 1},
      {{"--", "-h"}, "", 1},
  };
  for (const auto& c : cases) {
    ToolFlags tool;
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(tool.Parse(c.args), FlagSet::Outcome::kParsed) << shown << tool.diagnostics;
    EXPECT_EQ(tool.filename, c.filename) << shown;
    EXPECT_EQ(tool.tier, c.tier) << shown;
    EXPECT_EQ(tool.diagnostics, "") << shown;
  }
}

// In "---x" two dashes are taken off and the name "-x" still starts with one, which is a syntax
// fault and not an unknown flag. The first fault ends parsing: with "-nope" before "-tier abc",
// the bad integer is never reported.
TEST(ToolFlags, FaultyArgumentsReportTheProblemThenTheUsage) {
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=5"}, "flag provided but not defined: -x"},
      {{"-Filename", "a"}, "flag provided but not defined: -Filename"},
      {{"-filename"}, "flag needs an argument: -filename"},
      {{"-tier", "2", "--filename"}, "flag needs an argument: -filename"},
      {{"-tier"}, "flag needs an argument: -tier"},
      {{"-tier", "abc"}, R"(invalid value "abc" for flag -tier: parse error)"},
      {{"-tier="}, R"(invalid value "" for flag -tier: parse error)"},
      {{"-tier=1e3"}, R"(invalid value "1e3" for flag -tier: parse error)"},
      {{"-tier=09"}, R"(invalid value "09" for flag -tier: parse error)"},
      {{"-tier", "\t1\n"}, R"(invalid value "\t1\n" for flag -tier: parse error)"},
      {{"-tier=9223372036854775808"},
       R"(invalid value "9223372036854775808" for flag -tier: value out of range)"},
      {{"-tier", "-0x8000000000000001"},
       R"(invalid value "-0x8000000000000001" for flag -tier: value out of range)"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"---filename=a"}, "bad flag syntax: ---filename=a"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-filename", "a", "-nope", "-tier", "abc"}, "flag provided but not defined: -nope"},
  };
  for (const auto& c : cases) {
    ToolFlags tool;
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(tool.Parse(c.args), FlagSet::Outcome::kError) << shown;
    // The usage still says "(default 1)" in the case where "-tier 2" was stored before the fault,
    // because the default's text is made when the flag is defined.
    EXPECT_EQ(tool.diagnostics, c.problem + "\n" + std::string(kToolUsage)) << shown;
  }
}

// Values are stored as parsing goes along and a later fault does not undo them. Here 7 replaces 1,
// then "x" fails to convert before anything is written, so 7 stays.
TEST(ToolFlags, FaultyValueLeavesTheTargetAlone) {
  ToolFlags tool;
  EXPECT_EQ(tool.Parse({"-filename", "a.csv", "-tier", "7", "-tier", "x"}),
            FlagSet::Outcome::kError);
  EXPECT_EQ(tool.filename, "a.csv");
  EXPECT_EQ(tool.tier, 7);
}

TEST(ToolFlags, HelpRequestGivesOnlyTheUsage) {
  // The first element names its type because the element type cannot be deduced from bare braces.
  // In the last list "-help" returns before "-nope" is looked at.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"},
                                               {"-help"},
                                               {"--help"},
                                               {"--h"},
                                               {"-tier", "3", "-help"},
                                               {"-help", "-nope"}}) {
    ToolFlags tool;
    EXPECT_EQ(tool.Parse(args), FlagSet::Outcome::kHelp) << ::testing::PrintToString(args);
    EXPECT_EQ(tool.diagnostics, kToolUsage) << ::testing::PrintToString(args);
  }
}

// Parse looks a name up among the defined flags before it treats it as a request for help, so this
// "-help" takes "topics" as its value.
TEST(FlagSet, DefinedHelpFlagIsAnOrdinaryFlag) {
  FlagSet flags("prog");
  std::string help;
  flags.String("help", &help, "what to show");
  std::string diagnostics;
  const std::vector<std::string> args = {"-help", "topics"};
  EXPECT_EQ(flags.Parse(args, diagnostics), FlagSet::Outcome::kParsed);
  EXPECT_EQ(help, "topics");
}

TEST(FlagSet, UsageShowsNonZeroDefaultsOfBothKinds) {
  FlagSet flags("prog");
  std::string empty;
  // The quotes inside the value show that a string default is printed quoted and escaped.
  std::string mode = "fast \"x\"";
  int64_t zero = 0;
  int64_t level = -2;
  flags.String("empty", &empty, "no default");
  flags.String("mode", &mode, "how to run");
  flags.Int("zero", &zero, "no default either");
  // The line break in the usage text must be followed by the same indent as the first line, with
  // the default after the last line.
  flags.Int("level", &level, "two lines\nof usage");
  EXPECT_EQ(flags.Usage(),
            "Usage of prog:\n"
            "  -empty string\n"
            "    \tno default\n"
            "  -level int\n"
            "    \ttwo lines\n"
            "    \tof usage (default -2)\n"
            "  -mode string\n"
            "    \thow to run (default \"fast \\\"x\\\"\")\n"
            "  -zero int\n"
            "    \tno default either\n");
}

// A described command's usage summary is its whole help: the synopsis, the description, the
// flags, the settings with their note and the exit statuses, further lines indented to their
// column. Help requests and faults show it as they show the plain summary.
TEST(FlagSet, DescribedCommandShowsItsWholeHelp) {
  FlagSet flags("cmd");
  std::string out = "page.html";
  flags.String("out", &out, "the page");
  CommandHelp help;
  help.synopsis = "[-out <page>]";
  help.description = "Writes a page.\nOnly reads.";
  // Names are padded to the longest one: LONGER has six characters and two blanks follow, so with
  // the indent of two the texts, and the further line "lines", start after ten characters.
  help.settings = {{"A", "one"}, {"LONGER", "two\nlines"}};
  help.settingsNote = "From the environment,\nor a file.";
  help.exitStatuses = {{"0", "done"}, {"1", "not done"}};
  flags.Describe(help);
  const std::string expected =
      "Usage: cmd [-out <page>]\n"
      "\n"
      "Writes a page.\n"
      "Only reads.\n"
      "\n"
      "Flags:\n"
      "  -out string\n"
      "    \tthe page (default \"page.html\")\n"
      "\n"
      "Settings (environment variables):\n"
      "  A       one\n"
      "  LONGER  two\n"
      "          lines\n"
      "\n"
      "  From the environment,\n"
      "  or a file.\n"
      "\n"
      "Exit status:\n"
      "  0  done\n"
      "  1  not done\n";
  EXPECT_EQ(flags.Usage(), expected);

  // Both cases can share one FlagSet because neither gets as far as storing a value.
  const struct {
    std::vector<std::string> args;
    FlagSet::Outcome outcome;
    std::string diagnostics;
  } cases[] = {
      {{"-h"}, FlagSet::Outcome::kHelp, expected},
      {{"-x"}, FlagSet::Outcome::kError, "flag provided but not defined: -x\n" + expected},
  };
  for (const auto& c : cases) {
    std::string diagnostics;
    EXPECT_EQ(flags.Parse(c.args, diagnostics), c.outcome) << c.args[0];
    EXPECT_EQ(diagnostics, c.diagnostics) << c.args[0];
  }
}

}  // namespace
}  // namespace valdrith::platform
