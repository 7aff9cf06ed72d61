#include "internal/platform/log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace valdrith::platform {
namespace {

TEST(LogMessage, ReadsBackWhatLogLineWrites) {
  for (const std::string message : {"Successfully wrote item 1 - A to database", "", "a: b: c"}) {
    ::testing::internal::CaptureStderr();
    LogLine("/src/internal/pass/row_writes.cpp", 143, message);
    std::string line = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(line.ends_with('\n'));
    line.pop_back();
    EXPECT_EQ(LogMessage(line), message) << line;
  }
}

TEST(LogMessage, TakesALineWithoutThePrefixAsAContinuation) {
  for (const char* line : {
           "",
           "VALUES (1, 2)",
           "2026/01/02 03:04:0 main.cpp:1: short seconds",
           "2026/01/02 03:04:05 main.cpp: no line number",
           "2026/01/02 03:04:05 main.cpp:12 no colon after the number",
           "2026/01/02 03:04:05 my file.cpp:12: a blank in the file name",
           "2026-01-02 03:04:05 main.cpp:12: dashes in the date",
           "2026/01/02 03:04:05 :12: no file name",
       }) {
    EXPECT_EQ(LogMessage(line), std::nullopt) << line;
  }
}

}  // namespace
}  // namespace valdrith::platform
