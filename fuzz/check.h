#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace valdrith::fuzz {

// A property the code under test must keep for every input. A broken one aborts, which the
// fuzzer reports as a crash and saves the input for.
inline void Require(bool holds, std::string_view property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(property.size()),
               property.data());
  std::abort();
}

}  // namespace valdrith::fuzz
