#include "internal/preview/findings.h"

#include <fmt/format.h>

namespace valdrith::preview {

std::string FindingLine(const std::string& listPath, const Finding& finding) {
  if (finding.line == 0) return fmt::format("{}: {}", listPath, finding.text);
  return fmt::format("{}:{}: {}", listPath, finding.line, finding.text);
}

}  // namespace valdrith::preview
