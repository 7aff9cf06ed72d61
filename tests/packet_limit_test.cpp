// The server's packet limit, whatever its value: batches stay within it, and a statement that
// cannot fit even alone fails its row without being sent, so the connection stays up for the
// rows after it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/db/mysql/connection.h"
#include "tests/private_server.h"
#include "tests/tool_run.h"

namespace valdrith::testing {
namespace {

const std::string kLongName(20'000, 'n');  // no packet of 16 KiB takes it

struct Limits {
  const char* name;
  int maxAllowedPacket;
};
// net_buffer_length stays at its default of 16384, which the server takes a packet up to.
constexpr Limits kLimits[] = {{"max_allowed_packet at its minimum", 1024},
                              {"max_allowed_packet at 16 KiB", 16384}};

// GoogleTest builds a new fixture for each test, so each test has a server of its own and a global
// limit set in one cannot reach the other.
class PacketLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
    // that did not start.
    ASSERT_TRUE(server.Started());
    server.Sql("INSERT INTO item_template (entry, name, class, subclass, Quality, itemlevel, "
               "armor) VALUES (11, 'Hood', 4, 1, 3, 100, 50), (12, 'Mantle', 4, 2, 3, 100, 90), "
               "(13, 'Greaves', 4, 4, 4, 120, 700)");
  }
  // A global limit applies only to sessions opened after it is set, so call this before starting
  // the tool or connecting. The value is read back because the server may adjust what it is given,
  // for example by rounding down to a multiple of 1024.
  void Limit(int bytes) {
    server.Sql(fmt::format("SET GLOBAL max_allowed_packet = {}", bytes));
    ASSERT_EQ(server.Value("SELECT @@GLOBAL.max_allowed_packet"), std::to_string(bytes));
  }
  PrivateServer server;
};

TEST_F(PacketLimit, AnOversizedRowFailsAloneAndTheOthersAreStored) {
  for (const Limits& limits : kLimits) {
    for (const bool oneAtATime : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", limits.name, oneAtATime ? "one at a time" : "batched"));
      // All four passes share one server, so rows of the pass before would otherwise satisfy the
      // final query.
      server.Sql("DELETE FROM item_template_new_vendor");
      Limit(limits.maxAllowedPacket);
      std::map<std::string, std::string> environment = server.ToolEnvironment();
      if (oneAtATime) environment["VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP"] = "1";
      const std::string dir = MakeWorkDir();
      // The oversized row stands between two ordinary ones, so storing 2000013 shows that work
      // goes on after the failure.
      WriteFile(dir + "/items.csv", "entry,name,ItemLevel\n2000011,New Hood,150\n2000012," +
                                        kLongName + ",150\n2000013,New Greaves,150\n");
      const ToolRun run = RunTool({"-filename", "items.csv"}, environment, dir, ToolLimits{std::chrono::seconds(60), std::nullopt});
      EXPECT_EQ(run.exitCode, 0) << run.standardError;
      const auto logged = [&](const std::string& line) {
        return std::find(run.messages.begin(), run.messages.end(), line) != run.messages.end();
      };
      EXPECT_TRUE(logged("Successfully wrote item 2000011 - New Hood to database")) << run.standardError;
      EXPECT_TRUE(logged("Successfully wrote item 2000013 - New Greaves to database"))
          << run.standardError.substr(0, 3000);
      // HY000 is the general SQLSTATE, which the client library also gives for a lost connection.
      for (const std::string& message : run.messages) {
        EXPECT_EQ(message.find("(HY000)"), std::string::npos) << "a lost connection: " << message.substr(0, 300);
      }
      EXPECT_EQ(server.Query("SELECT entry, name FROM item_template_new_vendor ORDER BY entry"),
                (std::vector<Row>{{"2000011", "New Hood"}, {"2000013", "New Greaves"}}));
    }
  }
}

// The upsert that cannot fit says by how much, and the same connection reads on.
TEST_F(PacketLimit, AStatementThatCannotFitNamesBothSizes) {
  for (const bool oneAtATime : {false, true}) {
    SCOPED_TRACE(oneAtATime ? "one at a time" : "batched");
    Limit(1024);
    // Connect runs in this process, so the variable is set here and not in a tool's environment.
    // It is removed before the first assertion that could leave the test early.
    if (oneAtATime) setenv("VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP", "1", 1);
    auto db = db::mysql::Connect(db::mysql::MySqlConfig{
        server.Setting("DB_HOST"), server.Setting("DB_USER"), server.Setting("DB_PASSWORD"),
        server.Setting("DB_NAME")});
    unsetenv("VALDRITH_ONE_STATEMENT_PER_ROUND_TRIP");
    ASSERT_TRUE(db) << db.error().Message();
    auto item = (*db)->GetItem(11);
    ASSERT_TRUE(item) << item.error().Message();
    item->Name = kLongName;
    const platform::Status written = (*db)->WriteItem("item_template_new_vendor", *item);
    ASSERT_FALSE(written);
    const std::string& message = written.error().Message();
    const std::string tail = ", the server's max_allowed_packet is 1024";
    ASSERT_TRUE(message.ends_with(tail)) << message;
    const size_t needs = message.find("the statement needs ");
    ASSERT_NE(needs, std::string::npos) << message;
    // The searched text is 20 characters long, so the number starts at needs + 20; stoll stops at
    // the first character that is not a digit.
    const long long bytes = std::stoll(message.substr(needs + 20));
    // The name alone takes 20,000 bytes, so the size must exceed that, while the upper bound
    // leaves less than 10,000 for the rest of the statement.
    EXPECT_GT(bytes, 20'000) << message;
    EXPECT_LT(bytes, 30'000) << message;
    // Reading another item through the same connection object shows that the refusal left the
    // session usable.
    EXPECT_TRUE((*db)->GetItem(12)) << "the connection did not stay up";
    db::mysql::SetMySql(nullptr);
  }
}

}  // namespace
}  // namespace valdrith::testing
