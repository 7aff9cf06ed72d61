// DB_HOST's address forms, read into a host and a port.

#include <fmt/format.h>

#include <charconv>

#include "internal/db/mysql/session/settings.h"

namespace valdrith::db::mysql {

using platform::Fail;
using platform::Result;

namespace {

// Stands in wherever the setting names no port: an empty host, a bare name, or a bracketed address
// with nothing after the bracket.
constexpr unsigned int kDefaultPort = 3306;

Result<unsigned int> ParsePort(std::string_view text) {
  unsigned int port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text has to be the number: from_chars reads "33x" as 33 and stops at the x, which
  // the end check turns down. 65536 still fits the unsigned int, so the range check refuses it.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port == 0 ||
      port > 65535) {
    return Fail(fmt::format("invalid port \"{}\"", text));
  }
  return port;
}

}  // namespace

Result<Address> ParseHost(std::string_view host) {
  if (host.empty()) return Address{"127.0.0.1", kDefaultPort};
  if (host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return Fail("missing ']' in address");
    // For "[::1]:3307" the bracket closes at index 4, so the host is the 3 characters "::1" and
    // the rest is ":3307".
    Address address{std::string(host.substr(1, close - 1)), kDefaultPort};
    const std::string_view rest = host.substr(close + 1);
    if (rest.empty()) return address;
    if (rest.front() != ':') return Fail("unexpected text after ']' in address");
    auto port = ParsePort(rest.substr(1));
    if (!port) return std::unexpected(port.error());
    address.port = *port;
    return address;
  }
  const auto colon = host.rfind(':');
  if (colon == std::string_view::npos) return Address{std::string(host), kDefaultPort};
  // The first and last colon differ, as in an unbracketed "::1", where a port could not be told
  // from the address.
  if (host.find(':') != colon) return Fail("too many colons in address");
  auto port = ParsePort(host.substr(colon + 1));
  if (!port) return std::unexpected(port.error());
  return Address{std::string(host.substr(0, colon)), *port};
}

}  // namespace valdrith::db::mysql
