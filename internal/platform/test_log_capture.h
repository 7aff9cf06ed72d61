#pragma once

// Test helper, for the tests of every layer: the message part of each log line (the text after
// "YYYY/MM/DD HH:MM:SS file:line: "), from a captured text or from what an action writes to
// standard error in this process.

#include <gtest/gtest.h>

#include "internal/platform/log.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace valdrith::platform::testing_support {

// A line without the log prefix continues the message before it (a multi-line statement in
// a log line); before any message it stands as a message of its own.
inline std::vector<std::string> LogMessages(const std::string& text) {
  std::vector<std::string> messages;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (const auto message = LogMessage(line)) {
      messages.emplace_back(*message);
    } else if (!messages.empty()) {
      messages.back() += "\n" + line;
    } else {
      messages.push_back(line);
    }
  }
  return messages;
}

template <class Action>
std::vector<std::string> LoggedMessages(Action&& action) {
  ::testing::internal::CaptureStderr();
  std::forward<Action>(action)();
  return LogMessages(::testing::internal::GetCapturedStderr());
}

}  // namespace valdrith::platform::testing_support
