#include "internal/platform/log.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/test_log_capture.h"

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

// A tap sees what the log keeps: the lines of a discarded attempt are forgotten, the lines of
// the attempt kept and those outside any hold stay; silenced lines are seen but not written.
TEST(LogTap, ForgetsDiscardedLinesAndSeesSilencedOnes) {
  std::vector<std::string> seen;
  ::testing::internal::CaptureStderr();
  {
    const LogTap tap([&](std::string_view message) { seen.emplace_back(message); },
                     [&](size_t count) { seen.resize(seen.size() - count); });
    LogLine("a.cpp", 1, "before");
    {
      HeldLines lines;
      LogLine("a.cpp", 2, "first attempt");
      LogLine("a.cpp", 3, "first attempt fails");
      lines.Discard();
      LogLine("a.cpp", 4, "second attempt");
    }
    {
      const SilencedLines silenced;
      LogLine("a.cpp", 5, "checked only");
    }
    LogLine("a.cpp", 6, "after");
  }
  std::vector<std::string> written;
  std::istringstream lines(::testing::internal::GetCapturedStderr());
  for (std::string line; std::getline(lines, line);) written.emplace_back(*LogMessage(line));
  EXPECT_EQ(written, (std::vector<std::string>{"before", "second attempt", "after"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"before", "second attempt", "checked only", "after"}));
}

// A row's lines held whole while an attempt inside it holds its own: the attempt's lines join
// the row's when the attempt ends, or are dropped with it; the row's lines come out only when
// given out.
TEST(HeldLines, AnInnerHoldHandsItsLinesToTheOuterOne) {
  std::string taken;
  const std::vector<std::string> written = testing_support::LoggedMessages([&taken] {
    HeldLines row;
    LogLine("merge.cpp", 1, "merge");
    {
      HeldLines attempt;
      LogLine("writes.cpp", 2, "first attempt");
      attempt.Discard();
      LogLine("writes.cpp", 3, "second attempt");
    }
    LogLine("pass.cpp", 4, "after the writes");
    taken = row.Take();
  });
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(testing_support::LogMessages(taken),
            (std::vector<std::string>{"merge", "second attempt", "after the writes"}));
  const std::vector<std::string> given =
      testing_support::LoggedMessages([&taken] { WriteLines(taken); });
  EXPECT_EQ(given, (std::vector<std::string>{"merge", "second attempt", "after the writes"}));
}

// A hold keeps the lines of its own thread only.
TEST(HeldLines, HoldsTheLinesOfItsOwnThread) {
  const std::vector<std::string> written = testing_support::LoggedMessages([] {
    HeldLines held;
    std::thread other([] { LogLine("other.cpp", 1, "from another thread"); });
    other.join();
    LogLine("this.cpp", 2, "held here");
    held.Discard();
  });
  EXPECT_EQ(written, (std::vector<std::string>{"from another thread"}));
}

}  // namespace
}  // namespace valdrith::platform
