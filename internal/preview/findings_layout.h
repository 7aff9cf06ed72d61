// How the findings are laid out: on the terminal the counts per kind and the first few of each
// kind, on the page all of them, kind by kind, the run-ending ones standing out.
#pragma once

#include <cstddef>
#include <string>

#include "internal/preview/findings.h"

namespace valdrith::preview {

// How many findings of each kind standard error shows; the page holds them all.
inline constexpr size_t kFindingsShownPerKind = 10;

// The counts per kind first ("Findings: 1 would end the run · …"), then each kind that has
// findings under its title, with the first kFindingsShownPerKind finding lines and how many
// more `pagePath` holds. Nothing when there are none.
std::string FindingsText(const Findings& findings, const std::string& listPath,
                         const std::string& pagePath);

// The same for the page, every finding included.
std::string FindingsHtml(const Findings& findings, const std::string& listPath);

}  // namespace valdrith::preview
