#pragma once

#include <string>
#include <vector>

namespace valdrith::testing {

// The text of an HTML page or fragment as a reader sees it: each tag becomes a blank, character
// references are read once (&amp;lt; is "&lt;"), and runs of white space become one blank.
std::string PageText(const std::string& html);

// The text of each table row (<tr> … </tr>) whose text contains `needle`.
std::vector<std::string> TableRowTexts(const std::string& html, const std::string& needle);

}  // namespace valdrith::testing
