#pragma once

#include <string>
#include <string_view>

namespace valdrith::report {

// The text as HTML shows it literally, in element content and in quoted attribute values
// alike: & < > " and ' are written as character references.
std::string Escape(std::string_view text);

}  // namespace valdrith::report
