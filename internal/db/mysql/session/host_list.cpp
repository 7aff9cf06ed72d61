// DB_HOST's hosts read, and tried in order.

#include "internal/db/mysql/session/host_list.h"

#include <fmt/format.h>

#include <string>

#include "internal/db/mysql/statements/node_refusal.h"

namespace valdrith::db::mysql {

platform::Result<std::vector<Address>> ParseHostList(std::string_view hosts) {
  std::vector<Address> addresses;
  size_t start = 0;
  while (true) {
    const size_t comma = hosts.find(',', start);
    const std::string_view host = hosts.substr(start, comma == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : comma - start);
    // An empty host is allowed only when the setting has no comma, and ParseHost then gives its
    // default. In "node1," the last start is 6, the length of the text, so the host is empty and
    // the list is refused.
    if (host.empty() && hosts.find(',') != std::string_view::npos) {
      return platform::Fail("empty host in the list of hosts");
    }
    auto address = ParseHost(host);
    if (!address) return std::unexpected(address.error());
    addresses.push_back(std::move(*address));
    if (comma == std::string_view::npos) return addresses;
    start = comma + 1;
  }
}

platform::Result<OpenedSession> OpenFirstHost(std::span<const Address> hosts,
                                              const HostOpener& open, size_t first) {
  std::vector<std::string> failures;
  for (size_t tried = 0; tried < hosts.size(); ++tried) {
    // Wraps round the list: with 3 hosts and first = 1 the order is 1, 2, 0. With no hosts the
    // loop never runs, so nothing is divided by zero.
    const Address& address = hosts[(first + tried) % hosts.size()];
    auto opened = open(address);
    if (opened) return OpenedSession{*opened, address};
    // A single host's error goes back untouched, code included; with several, just the messages
    // survive, joined into one text.
    if (hosts.size() == 1) return std::unexpected(opened.error());
    failures.push_back(fmt::format("{}:{}: {}", address.host, address.port, opened.error().Message()));
  }
  return platform::Fail(fmt::format("no host could be reached: {}", fmt::join(failures, "; ")));
}

size_t FirstHostToTry(std::span<const Address> hosts, const LostSession& lost) {
  if (!RefusedByNode(lost.loss)) return 0;
  for (size_t i = 0; i < hosts.size(); ++i) {
    // Host and port must both match, since two entries may share a name and differ in port.
    if (hosts[i].host == lost.lostOn.host && hosts[i].port == lost.lostOn.port) {
      // A refusal by the last host wraps to index 0.
      return (i + 1) % hosts.size();
    }
  }
  return 0;
}

}  // namespace valdrith::db::mysql
