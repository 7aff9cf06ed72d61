// Finding lines, and the order in which findings are shown.
#include "internal/preview/findings.h"

#include <fmt/format.h>

#include <algorithm>

namespace valdrith::preview {

std::string_view KindTitleOf(Kind kind) {
  // The enum value is the index, so kKindTitles must list the kinds in the order Kind declares
  // them.
  return kKindTitles[static_cast<size_t>(kind)].title;
}

std::string FindingLine(const std::string& listPath, const Finding& finding) {
  const std::string text =
      finding.afterRunEnd ? fmt::format("after the run's end: {}", finding.text) : finding.text;
  if (finding.line == 0) return fmt::format("{}: {}", listPath, text);
  return fmt::format("{}:{}: {}", listPath, finding.line, text);
}

Findings ByKind(Findings findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    // Kinds compare by their place in the enum, so moving an enumerator changes what is shown
    // first. Findings equal in both kind and line keep the order they came in.
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.line < b.line;
  });
  return findings;
}

std::array<size_t, kKindTitles.size()> CountByKind(const Findings& findings) {
  // The braces set every count to zero, so a kind without findings reports 0.
  std::array<size_t, kKindTitles.size()> counts{};
  for (const Finding& finding : findings) ++counts[static_cast<size_t>(finding.kind)];
  return counts;
}

}  // namespace valdrith::preview
