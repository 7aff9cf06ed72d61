// A host name whose resolver never answers fails the connect within its timeout. The tool runs
// in a mount namespace of its own whose resolv.conf names a loopback address where a UDP socket
// takes the queries and never answers, so no query leaves the machine.

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/tool_run.h"

namespace valdrith::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A UDP socket on port 53 of a loopback address of this test's own that reads nothing.
class SilentResolver {
 public:
  SilentResolver() {
    address_ = fmt::format("127.{}.{}.53", 1 + getpid() % 250, 1 + (getpid() / 250) % 250);
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(53);
    inet_pton(AF_INET, address_.c_str(), &bound.sin_addr);
    listening_ = bind(socket_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0;
  }
  ~SilentResolver() { close(socket_); }
  bool Listening() const { return listening_; }
  const std::string& Address() const { return address_; }

 private:
  std::string address_;
  int socket_ = -1;
  bool listening_ = false;
};

TEST(NameLookup, ASilentResolverFailsTheConnectWithinItsTimeout) {
  SilentResolver resolver;
  ASSERT_TRUE(resolver.Listening()) << "cannot listen on " << resolver.Address() << ":53";
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/resolv.conf", "nameserver " + resolver.Address() + "\n");
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
  const std::map<std::string, std::string> environment{
      {"DB_HOST", "world-db.valdrith-silent.test:3306"}, {"DB_USER", "content"},
      {"DB_PASSWORD", "x"}, {"DB_NAME", "world"}, {"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}};
  const auto started = Clock::now();
  const ToolRun run = RunProgram(
      "/usr/bin/unshare",
      {"-m", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$1\" -filename items.csv",
       dir + "/resolv.conf", kToolBinary},
      environment, dir, ToolLimits{std::chrono::seconds(40), std::nullopt});
  const auto took = Clock::now() - started;
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  ASSERT_EQ(run.messages.size(), 1u) << run.standardError;
  EXPECT_TRUE(run.messages[0].starts_with("error connecting to database: ")) << run.messages[0];
  EXPECT_LT(took, std::chrono::milliseconds(11'500))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
}  // namespace valdrith::testing
