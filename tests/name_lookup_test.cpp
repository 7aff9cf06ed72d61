// A host name whose resolver never answers fails the connect within its timeout, and one whose
// resolver answers only once connects: the tool looks the name up once and gives the client
// library the address. The tool runs in a mount namespace of its own whose resolv.conf names a
// loopback address where a UDP socket takes the queries, so no query leaves the machine.

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "tests/test_world.h"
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

// A resolver on port 53 of a loopback address of this test's own that answers the first query
// of each type (A: 127.0.0.1; AAAA: no address) and none after it.
class AnswerOnceResolver {
 public:
  AnswerOnceResolver() {
    address_ = fmt::format("127.{}.{}.54", 1 + getpid() % 250, 1 + (getpid() / 250) % 250);
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(53);
    inet_pton(AF_INET, address_.c_str(), &bound.sin_addr);
    listening_ = bind(socket_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0;
    if (listening_) thread_ = std::thread([this] { Serve(); });
  }
  ~AnswerOnceResolver() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(socket_);
  }
  bool Listening() const { return listening_; }
  const std::string& Address() const { return address_; }

 private:
  void Serve() {
    std::set<int> answered;
    while (!stop_) {
      pollfd p{socket_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      unsigned char query[512];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t length = recvfrom(socket_, query, sizeof query, 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (length < 12) continue;
      // The question: the name's labels, then its type and class.
      size_t end = 12;
      while (end < static_cast<size_t>(length) && query[end] != 0) end += query[end] + 1;
      end += 5;
      if (end > static_cast<size_t>(length)) continue;
      const int type = query[end - 4] << 8 | query[end - 3];
      if (!answered.insert(type).second) continue;  // asked again: silence
      std::string answer(reinterpret_cast<char*>(query), end);
      answer[2] = '\x81';  // a response, recursion desired and available, no error
      answer[3] = '\x80';
      answer.replace(6, 6, std::string{0, static_cast<char>(type == 1 ? 1 : 0), 0, 0, 0, 0});
      if (type == 1) {
        answer += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\x7f\x00\x00\x01", 16);
      }
      sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
             fromLength);
    }
  }

  std::string address_;
  int socket_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// Runs the built tool on items.csv in `dir` with resolv.conf naming `resolver` only.
ToolRun RunWithResolver(const std::string& resolver, const std::string& dir,
                        const std::map<std::string, std::string>& environment) {
  WriteFile(dir + "/resolv.conf", "nameserver " + resolver + "\n");
  return RunProgram(
      "/usr/bin/unshare",
      {"-m", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$1\" -filename items.csv",
       dir + "/resolv.conf", kToolBinary},
      environment, dir, ToolLimits{std::chrono::seconds(90), std::nullopt});
}

TEST(NameLookup, AResolverThatAnswersOnlyOnceLetsTheToolConnect) {
  AnswerOnceResolver resolver;
  ASSERT_TRUE(resolver.Listening()) << "cannot listen on " << resolver.Address() << ":53";
  TestWorld world;
  world.Sql("INSERT INTO item_template (entry, name, displayid, itemlevel) VALUES (7, 'Cap', 3, 10)");
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
  auto environment = world.ToolEnvironment();
  const auto address = db::mysql::ParseHost(environment["DB_HOST"]);
  ASSERT_TRUE(address);
  environment["DB_HOST"] = fmt::format("world-db.valdrith-once.test:{}", address->port);
  const auto started = Clock::now();
  const ToolRun run = RunWithResolver(resolver.Address(), dir, environment);
  const auto took = Clock::now() - started;
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.messages,
            std::vector<std::string>{"Successfully wrote item 2000007 - Cap to database"})
      << run.standardError;
  EXPECT_LT(took, std::chrono::milliseconds(11'500))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

TEST(NameLookup, ASilentResolverFailsTheConnectWithinItsTimeout) {
  SilentResolver resolver;
  ASSERT_TRUE(resolver.Listening()) << "cannot listen on " << resolver.Address() << ":53";
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
  const std::map<std::string, std::string> environment{
      {"DB_HOST", "world-db.valdrith-silent.test:3306"}, {"DB_USER", "content"},
      {"DB_PASSWORD", "x"}, {"DB_NAME", "world"}, {"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}};
  const auto started = Clock::now();
  const ToolRun run = RunWithResolver(resolver.Address(), dir, environment);
  const auto took = Clock::now() - started;
  EXPECT_EQ(run.exitCode, 1) << run.standardError;
  ASSERT_EQ(run.messages.size(), 1u) << run.standardError;
  EXPECT_TRUE(run.messages[0].starts_with("error connecting to database: ")) << run.messages[0];
  EXPECT_LT(took, std::chrono::milliseconds(11'500))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
}  // namespace valdrith::testing
