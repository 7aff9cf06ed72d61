// The password in the tool's memory while it runs: held once, whatever the number of
// connections, and never written into a core dump.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "tests/test_world.h"
#include "tests/tool_run.h"

namespace valdrith::testing {
namespace {

using Clock = std::chrono::steady_clock;

// How often `needle` stands in the process's private writable memory, the environment it was
// started with aside: its main stack, where the environment lies, and any other copy of the
// environment's entry (the address sanitizer keeps one of its own). Regions past 1 GiB are
// address space that a sanitizer reserves for itself, not memory the tool has written; the
// rest is read a window at a time.
int CopiesInMemory(pid_t pid, const std::string& needle) {
  constexpr unsigned long long kLargestRegion = 1ULL << 30;
  constexpr size_t kWindow = 1 << 20;
  constexpr std::string_view kEnvironmentEntry = "DB_PASSWORD=";
  std::ifstream maps(fmt::format("/proc/{}/maps", pid));
  std::ifstream memory(fmt::format("/proc/{}/mem", pid), std::ios::binary);
  const std::regex line(R"(^([0-9a-f]+)-([0-9a-f]+) rw.p \S+ \S+ \S+\s*(.*)$)");
  int copies = 0;
  std::string text;
  std::string bytes;
  while (std::getline(maps, text)) {
    std::smatch parts;
    if (!std::regex_match(text, parts, line) || parts[3] == "[stack]") continue;
    const auto start = std::stoull(parts[1], nullptr, 16);
    const auto end = std::stoull(parts[2], nullptr, 16);
    if (end - start > kLargestRegion) continue;
    // Windows overlap by less than the needle, so that each copy is counted once.
    for (auto at = start; at < end; at += kWindow) {
      bytes.assign(std::min<unsigned long long>(kWindow + needle.size() - 1, end - at), '\0');
      memory.clear();
      memory.seekg(static_cast<std::streamoff>(at));
      if (!memory.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) continue;
      for (size_t found = bytes.find(needle); found != std::string::npos && found < kWindow;
           found = bytes.find(needle, found + 1)) {
        if (!bytes.substr(0, found).ends_with(kEnvironmentEntry)) ++copies;
      }
    }
  }
  return copies;
}

std::string CoreLimit(pid_t pid) {
  std::ifstream limits(fmt::format("/proc/{}/limits", pid));
  std::string text;
  while (std::getline(limits, text)) {
    if (text.starts_with("Max core file size")) return text;
  }
  return "";
}

TEST(PasswordMemory, ThePasswordIsHeldOnceAndNoCoreIsDumped) {
  TestWorld world;
  const std::string password = "Held-Once-Not-In-Every-Connection-7f3a";
  const std::string user = fmt::format("pw{}", getpid());
  world.Sql(fmt::format("CREATE USER '{0}'@'127.0.0.1' IDENTIFIED BY '{1}'; GRANT ALL ON `{2}`.* "
                        "TO '{0}'@'127.0.0.1'",
                        user, password, world.Name()));
  const ArmorRows rows = PlainArmorRows(3000);
  world.Sql(rows.insert);
  const std::string dir = MakeWorkDir();
  WriteFile(dir + "/items.csv", rows.list);
  auto environment = world.ToolEnvironment();
  environment["DB_USER"] = user;
  environment["DB_PASSWORD"] = password;
  environment["DB_SSL_MODE"] = "DISABLED";  // the native login sends a proof alone
  environment["DB_CONNECTIONS"] = "4";

  BackgroundTool tool({"-filename", "items.csv"}, environment, dir);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (std::stoi(world.Value("SELECT COUNT(*) FROM item_template_new_vendor").value_or("0")) <
         40) {
    ASSERT_FALSE(tool.Finished()) << tool.StandardError();
    ASSERT_LT(Clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  tool.Pause();
  const int copies = CopiesInMemory(tool.Pid(), password);
  const std::string coreLimit = CoreLimit(tool.Pid());
  tool.Resume();
  EXPECT_EQ(copies, 1);
  EXPECT_TRUE(std::regex_match(coreLimit, std::regex(R"(Max core file size\s+0\s+0\s+bytes\s*)")))
      << coreLimit;
  const std::optional<int> exitCode = tool.Wait(std::chrono::seconds(120));
  ASSERT_TRUE(exitCode);
  EXPECT_EQ(*exitCode, 0) << tool.StandardError();
  world.Sql(fmt::format("DROP USER '{}'@'127.0.0.1'", user));
}

}  // namespace
}  // namespace valdrith::testing
