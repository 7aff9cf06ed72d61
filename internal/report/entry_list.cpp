// The summary's lists of rows of one kind, as HTML.

#include "internal/report/entry_list.h"

#include <fmt/format.h>

namespace valdrith::report {

namespace {

// A closed list of entries opens by itself only while it is short.
constexpr size_t kShortList = 50;

}  // namespace

std::string EntryList(const NamedRows& rows, std::string_view title, std::string_view note) {
  if (rows.count == 0) return "";
  std::string list;
  for (const std::string& item : rows.items) list += fmt::format("<li>{}</li>", item);
  if (rows.count > rows.items.size()) {
    list += fmt::format("<li>… and {} more, in the rows below</li>", rows.count - rows.items.size());
  }
  return fmt::format("<details{}><summary>{} ({})</summary>{}<ul class=\"entries\">{}</ul></details>",
                     rows.count <= kShortList ? " open" : "", title, rows.count, note, list);
}

}  // namespace valdrith::report
