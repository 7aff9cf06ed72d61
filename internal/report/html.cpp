#include "internal/report/html.h"

#include <algorithm>
#include <array>
#include <utility>

namespace valdrith::report {

namespace {

// The characters that markup gives a meaning to, and the references that stand for them.
constexpr std::array<std::pair<char, std::string_view>, 5> kReferences{{
    {'&', "&amp;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
    {'"', "&quot;"},
    {'\'', "&#39;"},
}};

// Control characters that the page gives a meaning of its own to (marks between its rows'
// parts), shown as the replacement character.
constexpr std::string_view kPageControls = "\x1e\x1f";
constexpr std::string_view kReplacement = "\uFFFD";

}  // namespace

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto* reference = std::find_if(kReferences.begin(), kReferences.end(),
                                         [c](const auto& entry) { return entry.first == c; });
    if (kPageControls.find(c) != std::string_view::npos) {
      out += kReplacement;
    } else if (reference == kReferences.end()) {
      out += c;
    } else {
      out += reference->second;
    }
  }
  return out;
}

}  // namespace valdrith::report
