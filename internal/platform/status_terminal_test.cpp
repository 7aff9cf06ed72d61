// The setting that keeps the status line off the terminal beside a log file.
#include "internal/platform/status_terminal.h"

#include <gtest/gtest.h>

namespace valdrith::platform {
namespace {

TEST(ProgressSetting, OffInAnyLetterCaseAndItsSynonymsTurnTheLineOff) {
  struct Case {
    const char* value;
    bool off;
  };
  const Case cases[] = {
      {nullptr, false}, {"", false},    {"on", false},  {"1", false},    {"offline", false},
      {"off", true},    {"OFF", true},  {"Off", true},  {"0", true},     {"no", true},
      {"false", true},  {"FALSE", true}, {" off", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressOff(c.value), c.off) << (c.value == nullptr ? "unset" : c.value);
  }
}

}  // namespace
}  // namespace valdrith::platform
