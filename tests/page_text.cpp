/*
 * Reduces HTML to plain text so that tests can compare what pages say rather than their markup.
 * One forward pass drops tags, folds white space and decodes a few character references. The row
 * search cuts out each table row and runs it through that same pass before looking for the needle.
 */
#include "tests/page_text.h"

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace valdrith::testing {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kReferences{{
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
    {"&nbsp;", " "},
}};

}  // namespace

std::string PageText(const std::string& html) {
  std::string text;
  // Adds nothing at the start or after a blank, so "<td> <b>" gives no leading blank.
  const auto blank = [&] {
    if (!text.empty() && text.back() != ' ') text += ' ';
  };
  for (size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      const size_t close = html.find('>', i);
      // An unclosed tag swallows the rest of the input.
      i = close == std::string::npos ? html.size() : close + 1;
      blank();
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(html[i]))) {
      blank();
      ++i;
      continue;
    }
    bool replaced = false;
    for (const auto& [reference, character] : kReferences) {
      if (std::string_view(html).substr(i).starts_with(reference)) {
        text += character;
        // Skipping the whole reference keeps its result from being decoded again.
        i += reference.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) text += html[i++];
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> TableRowTexts(const std::string& html, const std::string& needle) {
  std::vector<std::string> rows;
  for (size_t open = html.find("<tr"); open != std::string::npos;
       open = html.find("<tr", open + 1)) {
    const size_t close = html.find("</tr>", open);
    if (close == std::string::npos) break;
    std::string text = PageText(html.substr(open, close - open));
    if (text.find(needle) != std::string::npos) rows.push_back(std::move(text));
  }
  return rows;
}

}  // namespace valdrith::testing
