// The preview's findings: what a run would do, or do differently than meant, by how much it
// weighs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace valdrith::preview {

// A finding's weight, heaviest first; the findings are shown kind by kind in this order.
enum class Kind {
  kEndsRun,      // the run would end at this row
  kRefusesList,  // the run would refuse the list and write nothing
  kFailsRow,     // a row would not be stored
  kStoresOdd,    // a row would be stored, but not as meant (a lower value, a kept damage…)
  kInformation,  // for your information
};

struct KindTitle {
  Kind kind;
  std::string_view title;  // "would end the run"
};
inline constexpr std::array<KindTitle, 5> kKindTitles{{
    {Kind::kEndsRun, "would end the run"},
    {Kind::kRefusesList, "would refuse the list"},
    {Kind::kFailsRow, "would fail a row"},
    {Kind::kStoresOdd, "would store something odd"},
    {Kind::kInformation, "for your information"},
}};

std::string_view KindTitleOf(Kind kind);

// One thing the preview found: at a line of the list (from 1), or of the list or world as a
// whole (line 0).
struct Finding {
  int64_t line = 0;
  std::string text;
  Kind kind = Kind::kInformation;
  // Found on a row that the run would not reach, as it would end before it.
  bool afterRunEnd = false;
};

using Findings = std::vector<Finding>;

// "<list>:<line>: <text>", or "<list>: <text>" for line 0; a finding past the run's end says
// so first ("<list>:<line>: after the run's end: <text>").
std::string FindingLine(const std::string& listPath, const Finding& finding);

// The findings kind by kind, heaviest first, each kind by its lines (the list or world as a
// whole first), in a stable order.
Findings ByKind(Findings findings);

// How many findings there are of each kind, in the order of kKindTitles.
std::array<size_t, kKindTitles.size()> CountByKind(const Findings& findings);

}  // namespace valdrith::preview
