// Start-up inputs that could hold the run up or take all its memory: an environment file that
// is a FIFO or a device, and an item list that arrives through a FIFO or never ends. Every run
// has a time limit, so that a run that would wait forever fails instead of hanging the suite.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/startup_world.h"
#include "tests/test_world.h"

namespace valdrith::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Far longer than a run takes, even under the sanitizers, and far shorter than a hang.
constexpr ToolLimits kNoHang{.time = 10s, .addressSpace = std::nullopt};
const std::string kStored = "Successfully wrote item 2000007 - Cap to database";

struct StartupLimits : StartupWorld {};

// Only a regular file is read as the environment file; anything else is passed over at once,
// silently, and the run goes on.
TEST_F(StartupLimits, AnEnvironmentFileThatIsNoRegularFileIsPassedOver) {
  const std::string envPath = dir + "/../../.env";
  struct Case {
    std::string name;
    std::function<void()> place;
  };
  const Case cases[] = {
      {"FIFO without a writer", [&] { ASSERT_EQ(mkfifo(envPath.c_str(), 0600), 0); }},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", envPath); }},
      {"directory", [&] { fs::create_directory(envPath); }},
  };
  WriteFile(dir + "/items.csv", "entry,name\n2000007,Cap\n");
  for (const Case& c : cases) {
    fs::remove_all(envPath);
    c.place();
    world.Sql("DELETE FROM item_template_new_vendor");
    const ToolRun run = RunTool({"-filename", "items.csv"}, world.ToolEnvironment(), dir, kNoHang);
    EXPECT_FALSE(run.timedOut) << c.name;
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.standardError;
    EXPECT_EQ(run.messages, std::vector<std::string>{kStored}) << c.name;
    EXPECT_EQ(StoredItems(), 1) << c.name;
  }
  fs::remove_all(envPath);
}

// Writes `content` into the FIFO as soon as a reader has opened it; gives up after `limit`.
void FeedFifo(const std::string& path, const std::string& content, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int fd = -1;
  while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  if (fd < 0) return;
  // The content fits the pipe's buffer, so the write does not wait for the reader.
  const ssize_t written = write(fd, content.data(), content.size());
  EXPECT_EQ(written, static_cast<ssize_t>(content.size()));
  close(fd);
}

TEST_F(StartupLimits, AListMayArriveThroughAFifo) {
  ASSERT_EQ(mkfifo((dir + "/items.fifo").c_str(), 0600), 0);
  std::thread writer(FeedFifo, dir + "/items.fifo", "entry,name\n2000007,Cap\n", 10s);
  const ToolRun run = RunTool({"-filename", "items.fifo"}, world.ToolEnvironment(), dir, kNoHang);
  writer.join();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(run.messages, std::vector<std::string>{kStored});
  EXPECT_EQ(StoredItems(), 1);
}

// /dev/zero is a list without end: its reading runs out of the memory it may take, which ends
// the run like any other unreadable list, before any row.
TEST_F(StartupLimits, AListTooBigForMemoryAbortsTheRun) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  }
  ToolLimits limits = kNoHang;
  limits.addressSpace = rlim_t{256} << 20;
  const ToolRun run = RunTool({"-filename", "/dev/zero"}, world.ToolEnvironment(), dir, limits);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 2) << run.standardError;
  EXPECT_EQ(run.standardError, "read /dev/zero: out of memory\n");
  EXPECT_EQ(StoredItems(), 0);
}

}  // namespace
}  // namespace valdrith::testing
