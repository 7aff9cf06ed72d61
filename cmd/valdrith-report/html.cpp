#include "cmd/valdrith-report/html.h"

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

}  // namespace

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto* reference = std::find_if(kReferences.begin(), kReferences.end(),
                                         [c](const auto& entry) { return entry.first == c; });
    if (reference == kReferences.end()) {
      out += c;
    } else {
      out += reference->second;
    }
  }
  return out;
}

}  // namespace valdrith::report
