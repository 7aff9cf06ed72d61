// DB_CONNECTIONS read and checked.

#include "internal/db/mysql/session/connection_count.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace valdrith::db::mysql {

platform::Result<int> ConnectionsWanted() {
  const char* setting = std::getenv("DB_CONNECTIONS");
  // A string_view must not be built from a null pointer, so an unset variable becomes an empty
  // view and shares the default of 1 below.
  const std::string_view text = setting == nullptr ? std::string_view() : setting;
  if (text.empty()) return 1;
  int count = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  // "4x" leaves text unread and fails on the end check; "-3" parses as an int and fails on the
  // lower bound.
  if (ec != std::errc() || end != text.data() + text.size() || count < 1 ||
      count > kMostConnections) {
    return platform::Fail(fmt::format(
        "error opening database connection: DB_CONNECTIONS is \"{}\", not a whole number from 1 "
        "to {}",
        text, kMostConnections));
  }
  return count;
}

}  // namespace valdrith::db::mysql
