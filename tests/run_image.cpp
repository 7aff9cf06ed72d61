/*
 * Runs the tool once against a database of its own and turns what it left into plain values, so
 * that two runs can be compared after their worlds are gone. RunOnFreshWorld builds the image; the
 * two FirstDifference overloads then compare tables or messages by position and describe only the
 * first mismatch, with empty text meaning equality.
 */
#include "tests/run_image.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace valdrith::testing {

namespace {

// NULL is shown without quotes, which keeps it apart from the stored text 'NULL'. The cut at 80
// counts bytes, not characters.
std::string Show(const std::optional<std::string>& value) {
  if (!value) return "NULL";
  if (value->size() <= 80) return "'" + *value + "'";
  return fmt::format("'{}...' ({} bytes)", value->substr(0, 80), value->size());
}

}  // namespace

RunImage RunOnFreshWorld(const std::string& sql, const std::string& list,
                         const std::map<std::string, std::string>& environment) {
  TestWorld world;
  world.Sql(sql);
  // Taken after the setup SQL and before the run, so only changes made during the run can alter
  // the checksums.
  const std::string sources = world.SourceChecksums();
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", list);
  auto toolEnvironment = world.ToolEnvironment();
  // The caller's settings go in last and replace the world's own under the same name.
  for (const auto& [name, value] : environment) toolEnvironment[name] = value;
  const ToolRun run = RunTool({"-filename", "items.csv"}, toolEnvironment, dir);
  EXPECT_EQ(world.SourceChecksums(), sources) << "the run changed a source table";

  RunImage image;
  image.exitCode = run.exitCode;
  for (std::string message : run.messages) {
    // The search resumes at the inserted text, so the loop ends only if "<world>" does not itself
    // contain the world's name.
    for (size_t at = message.find(world.Name()); at != std::string::npos;
         at = message.find(world.Name(), at)) {
      message.replace(at, world.Name().size(), "<world>");
    }
    image.messages.push_back(std::move(message));
  }
  for (const Destination& destination : kDestinations) {
    image.tables.push_back(ImageOf(world, destination));
  }
  return image;
}

std::string FirstDifference(const TableImage& a, const TableImage& b, std::string_view first,
                            std::string_view second) {
  // A row missing in the middle shows up as a key mismatch, not as a count: keys 1, 2, 3 against
  // 1, 3 give "row 1 (key '2' against '3')", with rows counted from 0.
  const size_t common = std::min(a.rows.size(), b.rows.size());
  for (size_t row = 0; row < common; ++row) {
    for (size_t column = 0; column < a.rows[row].size() && column < b.rows[row].size();
         ++column) {
      if (a.rows[row][column] == b.rows[row][column]) continue;
      return fmt::format("row {} (key {} against {}), column {}: {} {}, {} {}", row,
                         Show(a.rows[row][0]), Show(b.rows[row][0]), a.columns[column],
                         Show(a.rows[row][column]), first, Show(b.rows[row][column]), second);
    }
  }
  if (a.rows.size() == b.rows.size()) return "";
  return fmt::format("{} rows {}, {} {}", a.rows.size(), first, b.rows.size(), second);
}

std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b,
                            std::string_view first, std::string_view second) {
  for (size_t line = 0; line < a.size() && line < b.size(); ++line) {
    if (a[line] == b[line]) continue;
    return fmt::format("line {}:\n  {}: {}\n  {}: {}", line + 1, first, a[line], second, b[line]);
  }
  // Reached when the shorter list is a prefix of the longer one, so only the lengths can differ.
  if (a.size() == b.size()) return "";
  return fmt::format("{} lines {}, {} {}", a.size(), first, b.size(), second);
}

}  // namespace valdrith::testing
