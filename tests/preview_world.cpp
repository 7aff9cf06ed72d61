// How the preview's tests run the preview and read its findings.
#include "tests/preview_world.h"

#include <fmt/format.h>
#include <unistd.h>

namespace valdrith::testing {

std::string DestinationChecksums(const TestWorld& world) {
  std::string sums;
  // CHECKSUM TABLE gives one row for each table, with the checksum in the second column; it is
  // NULL for a table that does not exist, which becomes "none" here.
  for (const Row& row : world.Query("CHECKSUM TABLE item_template_new_vendor, spells_new_vendor")) {
    sums += row[1].value_or("none") + " ";
  }
  return sums;
}

ToolRun Preview(const TestWorld& world, const std::string& dir, const std::string& list,
                std::vector<std::string> extraArgs,
                std::optional<std::map<std::string, std::string>> environment) {
  WriteFile(dir + "/items.csv", list);
  std::vector<std::string> args{"-filename", "items.csv"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // A given environment replaces the world's and is not merged with it, so callers start from
  // ToolEnvironment() and change single entries.
  return RunProgram(kPreviewBinary, args, environment.value_or(world.ToolEnvironment()), dir);
}

std::vector<std::string> FindingLines(const std::string& standardError) {
  std::vector<std::string> findings;
  size_t start = 0;
  while (start < standardError.size()) {
    const size_t end = standardError.find('\n', start);
    // For a last line without a newline, end is npos and the length is huge, which substr cuts to
    // what is left. The break below is then needed, as npos + 1 would wrap to 0 and start over.
    const std::string line = standardError.substr(start, end - start);
    if (line.starts_with("items.csv")) findings.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return findings;
}

std::string AccountWith(const TestWorld& world, const std::vector<std::string>& grants) {
  // The same process and world give the same name, so a second call replaces the first account and
  // its grants.
  const std::string user = fmt::format("pv{}_{}", getpid(), world.Name());
  std::string statements = fmt::format(
      "DROP USER IF EXISTS '{0}'@'127.0.0.1'; CREATE USER '{0}'@'127.0.0.1' IDENTIFIED BY 'pw'",
      user);
  for (const std::string& grant : grants) {
    statements += fmt::format("; GRANT {} TO '{}'@'127.0.0.1'",
                              fmt::format(fmt::runtime(grant), fmt::arg("db", world.Name())), user);
  }
  world.Sql(statements);
  return user;
}

}  // namespace valdrith::testing
