#pragma once

#include <optional>
#include <string>
#include <vector>

namespace valdrith::testing {

// The headless browser: VALDRITH_CHROMIUM when set, otherwise "chromium" found on PATH;
// nullopt when there is none.
std::optional<std::string> FindChromium();

struct BrowserRun {
  int exitCode = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs the browser headless, without network services and with a fresh profile, on the page at
// `url` with the further `args` (such as "--dump-dom" or "--screenshot=<path>"). A browser
// that has not finished after a minute is stopped, its whole process group by id.
BrowserRun RunChromium(const std::string& chromium, const std::string& url,
                       const std::vector<std::string>& args);

}  // namespace valdrith::testing
