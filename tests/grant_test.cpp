// The account that the README tells a user to make, built from the README's own GRANT lines:
// it is enough to store the whole demo list, twice and at two tiers, as an account with every
// privilege stores it, and it holds nothing that could be taken away.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

using Environment = std::map<std::string, std::string>;

const std::string kSourceDir = VALDRITH_SOURCE_DIR;
// The names the README's statements use for the database and the account.
constexpr std::string_view kReadmeDatabase = "world.";
constexpr std::string_view kReadmeAccount = "'valdrith'@'%'";

struct Grant {
  std::vector<std::string> privileges;
  std::string object;  // "item_template", or "*" for the whole database
};

// The README's "GRANT <privileges> ON world.<object> TO 'valdrith'@'%';" lines, in order.
std::vector<Grant> ReadmeGrants() {
  const std::regex line(R"(^GRANT (.+) ON world\.(\S+) TO 'valdrith'@'%';$)");
  std::istringstream readme(ReadFile(kSourceDir + "/README.md"));
  std::vector<Grant> grants;
  for (std::string text; std::getline(readme, text);) {
    std::smatch match;
    if (!std::regex_match(text, match, line)) continue;
    Grant grant{{}, match[2]};
    std::istringstream privileges(match[1]);
    for (std::string privilege; std::getline(privileges, privilege, ',');) {
      grant.privileges.push_back(privilege.substr(privilege.find_first_not_of(' ')));
    }
    grants.push_back(grant);
  }
  return grants;
}

// What a run of the demo leaves: its exit status, its log messages and the destination tables.
struct Outcome {
  int exitCode = -1;
  std::vector<std::string> messages;
  std::string stored;
};

// The grants with only their SELECT privileges: what the report is said to need.
std::vector<Grant> SelectOnly(std::vector<Grant> grants) {
  for (Grant& grant : grants) {
    std::erase_if(grant.privileges, [](const std::string& p) { return p != "SELECT"; });
  }
  return grants;
}

// A fresh world with the demo's sample rows, run on the demo's list at tier 2 and then at
// tier 3, by the test's administrator or, given grants, by an account holding only those.
class DemoRun {
 public:
  explicit DemoRun(const std::vector<Grant>* grants) {
    world_.Sql(ReadFile(kSourceDir + "/sample/world.sql"));
    WriteFile(dir_ + "/items.csv", ReadFile(kSourceDir + "/sample/items.csv"));
    environment_ = grants == nullptr ? world_.ToolEnvironment() : Account(*grants);
  }
  ~DemoRun() {
    for (const std::string& account : accounts_) {
      world_.Sql(fmt::format("DROP USER '{}'@'127.0.0.1'", account));
    }
  }

  // The environment of a new account of this world that holds exactly `grants`.
  Environment Account(const std::vector<Grant>& grants) {
    const std::string account = fmt::format(
        "g{}_{}_{}", getpid(), world_.Name().substr(world_.Name().size() - 6), accounts_.size());
    const std::string to = fmt::format("'{}'@'127.0.0.1'", account);
    std::string statements = fmt::format("CREATE USER {} IDENTIFIED BY 'grant-pw'", to);
    for (const Grant& grant : grants) {
      if (grant.privileges.empty()) continue;
      std::string privileges;
      for (const std::string& privilege : grant.privileges) {
        privileges += (privileges.empty() ? "" : ", ") + privilege;
      }
      statements += fmt::format("; GRANT {} ON {}.{} TO {}", privileges, world_.Name(),
                                grant.object, to);
    }
    world_.Sql(statements);
    accounts_.push_back(account);
    Environment environment = world_.ToolEnvironment();
    environment["DB_USER"] = account;
    environment["DB_PASSWORD"] = "grant-pw";
    return environment;
  }

  Outcome Run() const {
    Outcome outcome;
    for (const std::string tier : {"2", "3"}) {
      const ToolRun run = RunTool({"-filename", "items.csv", "-tier", tier}, environment_, dir_);
      outcome.exitCode = std::max(outcome.exitCode, run.exitCode);
      outcome.messages.insert(outcome.messages.end(), run.messages.begin(), run.messages.end());
    }
    for (const auto& row : world_.Query("CHECKSUM TABLE item_template_new_vendor, spells_new_vendor")) {
      outcome.stored += row[1].value_or("NULL") + ";";
    }
    outcome.stored += world_.Value("SELECT COUNT(*) FROM item_template_new_vendor").value_or("") +
                      ";" + world_.Value("SELECT COUNT(*) FROM spells_new_vendor").value_or("");
    return outcome;
  }

  ToolRun Report(const Environment& environment) const {
    return RunProgram(kReportBinary, {"-filename", "items.csv", "-out", "report.html"},
                      environment, dir_);
  }

 private:
  TestWorld world_;
  const std::string dir_ = MakeWorkDir();
  std::vector<std::string> accounts_;
  Environment environment_;
};

// What the administrator's run stores, the reference for every other run.
const Outcome& Reference() {
  static const Outcome reference = DemoRun(nullptr).Run();
  return reference;
}

TEST(ReadmeGrant, StoresTheWholeDemoListAsEveryPrivilegeWould) {
  const std::vector<Grant> grants = ReadmeGrants();
  ASSERT_FALSE(grants.empty()) << "README.md has no GRANT line for 'valdrith'@'%'";
  const Outcome& reference = Reference();
  ASSERT_EQ(reference.exitCode, 0);
  ASSERT_GE(std::count_if(reference.messages.begin(), reference.messages.end(),
                          [](const std::string& m) { return m.starts_with("Successfully wrote item"); }),
            2 * 11);

  DemoRun granted(&grants);
  const Outcome outcome = granted.Run();
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.messages, reference.messages);
  EXPECT_EQ(outcome.stored, reference.stored);
  // The report reads the run back with the SELECT privileges alone.
  const ToolRun report = granted.Report(granted.Account(SelectOnly(grants)));
  EXPECT_EQ(report.exitCode, 0) << report.standardError;
  EXPECT_TRUE(report.standardOutput.ends_with("/report.html\n")) << report.standardOutput;
}

// Without any one of the README's privileges, the run no longer stores what it should.
TEST(ReadmeGrant, EveryPrivilegeIsNeeded) {
  const std::vector<Grant> grants = ReadmeGrants();
  ASSERT_FALSE(grants.empty());
  const Outcome& reference = Reference();
  for (std::size_t g = 0; g < grants.size(); ++g) {
    for (std::size_t p = 0; p < grants[g].privileges.size(); ++p) {
      std::vector<Grant> fewer = grants;
      fewer[g].privileges.erase(fewer[g].privileges.begin() + static_cast<std::ptrdiff_t>(p));
      const Outcome outcome = DemoRun(&fewer).Run();
      EXPECT_TRUE(outcome.stored != reference.stored || outcome.exitCode != reference.exitCode)
          << "not needed: " << grants[g].privileges[p] << " ON " << grants[g].object;
    }
  }
}

}  // namespace
}  // namespace valdrith::testing
