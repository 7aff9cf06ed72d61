#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace valdrith::preview {

// One thing the preview found that a run would do, or do differently than meant: at a line of
// the list (from 1), or of the list or world as a whole (line 0).
struct Finding {
  int64_t line = 0;
  std::string text;
  // Found on a row that the run would not reach, as it would end before it.
  bool afterRunEnd = false;
};

using Findings = std::vector<Finding>;

// "<list>:<line>: <text>", or "<list>: <text>" for line 0; a finding past the run's end says
// so first ("<list>:<line>: after the run's end: <text>").
std::string FindingLine(const std::string& listPath, const Finding& finding);

}  // namespace valdrith::preview
