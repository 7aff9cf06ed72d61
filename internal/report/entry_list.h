#pragma once

// The summary's lists of rows of one kind: the first few named, and how many there are in all.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace valdrith::report {

// The most entries a summary list names: enough to see, few enough for a long list's page to
// open quickly and to cost no more memory than a short one's.
inline constexpr size_t kListed = 200;

// Rows named in a summary list: the first kListed, and how many there are.
struct NamedRows {
  std::vector<std::string> items;
  size_t count = 0;

  void Add(std::string item) {
    if (items.size() < kListed) items.push_back(std::move(item));
    ++count;
  }
};

// The list as a section of the summary under `title`, with `note` above its entries; nothing
// when it holds none. A short list opens by itself.
std::string EntryList(const NamedRows& rows, std::string_view title, std::string_view note = "");

}  // namespace valdrith::report
