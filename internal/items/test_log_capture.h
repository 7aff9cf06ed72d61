#pragma once

// Test helper: runs code with standard error captured and gives the message part of every log
// line it wrote (the text after "YYYY/MM/DD HH:MM:SS file:line: ").

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace valdrith::items::testing_support {

inline std::vector<std::string> MessagesOf(const std::string& captured) {
  static const std::regex kLogLine(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [^ :]+:\d+: (.*)$)");
  std::vector<std::string> messages;
  std::istringstream lines(captured);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // A line without the log prefix is kept whole, marked, so that a test comparing messages
    // shows it.
    messages.push_back(std::regex_match(line, match, kLogLine) ? match[1].str()
                                                                : "<no log prefix> " + line);
  }
  return messages;
}

template <class Action>
std::vector<std::string> LoggedMessages(Action&& action) {
  testing::internal::CaptureStderr();
  std::forward<Action>(action)();
  return MessagesOf(testing::internal::GetCapturedStderr());
}

}  // namespace valdrith::items::testing_support
