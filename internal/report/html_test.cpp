#include "internal/report/html.h"

#include <gtest/gtest.h>

namespace valdrith::report {
namespace {

TEST(Escape, WritesMarkupCharactersAsReferences) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"", ""},
      {"Ironbark Helm", "Ironbark Helm"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"Salt & Pepper", "Salt &amp; Pepper"},
      {"&amp;", "&amp;amp;"},  // an existing reference is text too
      {R"(say "hi" & 'bye')", "say &quot;hi&quot; &amp; &#39;bye&#39;"},
      {"caf\u00e9 \u2192", "caf\u00e9 \u2192"},
      {"a\x1e" "1\x1f", "a\uFFFD" "1\uFFFD"},  // the page's own marks never come from a text
  };
  for (const auto& c : cases) EXPECT_EQ(Escape(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace valdrith::report
