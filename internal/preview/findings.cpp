/*
 * Formats a finding as one line of text, leaving the line number out when it is 0.
 */
#include "internal/preview/findings.h"

#include <fmt/format.h>

namespace valdrith::preview {

std::string FindingLine(const std::string& listPath, const Finding& finding) {
  const std::string text =
      finding.afterRunEnd ? fmt::format("after the run's end: {}", finding.text) : finding.text;
  if (finding.line == 0) return fmt::format("{}: {}", listPath, text);
  return fmt::format("{}:{}: {}", listPath, finding.line, text);
}

}  // namespace valdrith::preview
