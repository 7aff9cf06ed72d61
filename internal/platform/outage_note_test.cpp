// The note of a lost connection on the status line, redrawn while it lasts.
#include "internal/platform/outage_note.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

namespace valdrith::platform {
namespace {

// While the note lives the line is drawn again every second, so that its seconds move on while
// the reconnect blocks the row's thread; once it goes, the rate comes back.
TEST(OutageNote, RedrawsTheLineEverySecondUntilItGoes) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  {
    StatusLine line(stream, true);
    line.Start(10);
    {
      const OutageNote note(line);
      std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    }
    std::fflush(stream);
    const std::string written(buffer, size);
    static const std::regex outage(R"(connection lost; connecting again \((\d+) s\))");
    std::vector<int> seconds;
    for (auto it = std::sregex_iterator(written.begin(), written.end(), outage);
         it != std::sregex_iterator(); ++it) {
      seconds.push_back(std::stoi((*it)[1]));
    }
    ASSERT_GE(seconds.size(), 2u) << written;
    EXPECT_EQ(seconds.front(), 0);
    EXPECT_GE(seconds.back(), 1);
    EXPECT_TRUE(written.ends_with("\r[0/10] ? rows/s, about ? s left\x1b[K")) << written;
  }
  std::fclose(stream);
  std::free(buffer);
}

}  // namespace
}  // namespace valdrith::platform
