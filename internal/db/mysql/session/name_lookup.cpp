// The lookup of DB_HOST's name, bounded by the connect timeout.

#include "internal/db/mysql/session/name_lookup.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace valdrith::db::mysql {

namespace {

bool IsAddress(const std::string& host) {
  // Sized for IPv6, the larger of the two forms, so either call can write its result here.
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// What the lookup thread and the waiting one share; the thread may outlive the wait.
struct Lookup {
  // Guards the fields below, which the lookup thread writes and the waiting one reads.
  std::mutex mutex;
  std::condition_variable answered;
  // Tells an answer from none yet; status cannot, as its starting 0 also means success.
  bool done = false;
  int status = 0;  // getaddrinfo's
  std::vector<std::string> addresses;
};

std::vector<std::string> Addresses(const addrinfo* found) {
  std::vector<std::string> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* address =
        entry->ai_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr);
    // The family is checked before the pointer is read, so entries of other families are passed
    // over. A repeated address is kept only at its first place, which preserves the resolver's
    // order.
    if ((entry->ai_family == AF_INET || entry->ai_family == AF_INET6) &&
        inet_ntop(entry->ai_family, address, text, sizeof text) != nullptr &&
        std::ranges::find(addresses, text) == addresses.end()) {
      addresses.emplace_back(text);
    }
  }
  return addresses;
}

}  // namespace

platform::Result<std::vector<std::string>> LookUpAddresses(const std::string& host,
                                                           std::chrono::seconds limit) {
  if (IsAddress(host)) return std::vector<std::string>{host};
  // Owned by both threads: after a timeout this function returns while the lookup thread may still
  // write its answer, and whichever lets go last frees it. The host is copied into the thread for
  // the same reason.
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // The list is converted and freed before the lock is taken, so the lock covers just the
    // handover. It is freed only on success, when getaddrinfo has set it.
    std::vector<std::string> addresses = status == 0 ? Addresses(found) : std::vector<std::string>{};
    if (status == 0) freeaddrinfo(found);
    std::lock_guard lock(lookup->mutex);
    lookup->status = status;
    lookup->addresses = std::move(addresses);
    lookup->done = true;
    lookup->answered.notify_all();
  }).detach();
  std::unique_lock lock(lookup->mutex);
  // The condition is tested before the first wait, so an answer that came earlier is not missed,
  // and again after each wakeup, so a spurious one does not pass for an answer.
  if (!lookup->answered.wait_for(lock, limit, [&] { return lookup->done; })) {
    return platform::Fail(fmt::format("lookup {}: no answer within {} s", host, limit.count()));
  }
  if (lookup->status != 0) {
    return platform::Fail(fmt::format("lookup {}: {}", host, gai_strerror(lookup->status)));
  }
  // A successful lookup can still leave nothing, since Addresses drops entries that are neither
  // IPv4 nor IPv6.
  if (lookup->addresses.empty()) return platform::Fail(fmt::format("lookup {}: no address", host));
  return lookup->addresses;
}

}  // namespace valdrith::db::mysql
