/*
 * Bounds a blocking getaddrinfo call by running it on a detached thread while the caller waits on
 * a condition variable for at most the limit.
 */
#include "internal/db/mysql/name_lookup.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace valdrith::db::mysql {

namespace {

bool IsAddress(const std::string& host) {
  // Sized for the larger IPv6 form, so that either parse fits.
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// What the lookup thread and the waiting one share; the thread may outlive the wait.
struct Lookup {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
};

}  // namespace

platform::Status AwaitNameLookup(const std::string& host, std::chrono::seconds limit) {
  if (IsAddress(host)) return {};
  auto lookup = std::make_shared<Lookup>();
  // The pointer and the host are captured by value, since the caller's reference may be dead
  // before getaddrinfo returns.
  std::thread([lookup, host] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) freeaddrinfo(found);
    std::lock_guard lock(lookup->mutex);
    lookup->done = true;
    lookup->answered.notify_all();
  }).detach();
  std::unique_lock lock(lookup->mutex);
  // The predicate catches an answer that came before the wait began, and ignores spurious wakeups.
  if (lookup->answered.wait_for(lock, limit, [&] { return lookup->done; })) return {};
  return platform::Fail(fmt::format("lookup {}: no answer within {} s", host, limit.count()));
}

}  // namespace valdrith::db::mysql
